/*
 * Switches the calling thread to a C locale, with UTF-8 characters where one can be made, and back
 * again when the scope ends.
 */
#include "platform/DriverLocale.h"

#include <cstring>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>

namespace quelvane {

DriverLocaleScope::DriverLocaleScope()
{
    locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (made == static_cast<locale_t>(nullptr))
        return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        // A failed newlocale leaves its base as it was.
        const locale_t withUtf8 = newlocale(LC_CTYPE_MASK, name, made);
        if (withUtf8 != static_cast<locale_t>(nullptr)) {
            // Success hands the base over to the new locale, so the old value of `made` must not
            // be used or freed again.
            made = withUtf8;
            m_utf8 = std::strcmp(nl_langinfo_l(CODESET, withUtf8), "UTF-8") == 0;
            break;
        }
    }
    m_locale = made;
    m_previous = uselocale(made);
}

DriverLocaleScope::~DriverLocaleScope()
{
    if (m_locale == nullptr)
        return;
    // A locale still in use by the thread must not be freed, so the previous one is put back
    // first.
    uselocale(static_cast<locale_t>(m_previous));
    freelocale(static_cast<locale_t>(m_locale));
}

bool DriverLocaleScope::threadIsUtf8()
{
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

} // namespace quelvane
