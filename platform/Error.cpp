/*
 * Builds the timeout error and turns a caught exception into text for the operator.
 */
#include "platform/Error.h"

namespace quelvane {

Error commandTimedOut(const QString& reason)
{
    if (reason.isEmpty())
        return Error(QStringLiteral("The command timed out"));
    return Error(QStringLiteral("The command timed out (%1)").arg(reason));
}

QString exceptionMessage(const std::exception_ptr& error)
{
    // Error is itself a std::exception, so its handler has to come first; otherwise its message
    // would take the detour through what() and the local 8-bit encoding. The pointer must not be
    // null.
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace quelvane
