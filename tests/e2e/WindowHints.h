#pragma once

// The window-manager hints the tests read back with xprop, by name rather than by bit.
#include <optional>
#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace quelvane::e2e {

// _MOTIF_WM_HINTS, which openbox honours: the fields set, the functions the window manager offers,
// and the decorations it draws. "All" in either field means all but the other bits set there.
struct MotifHints
{
    static constexpr uint FunctionsSet = 1u << 0;
    static constexpr uint DecorationsSet = 1u << 1;

    static constexpr uint FunctionAll = 1u << 0;
    static constexpr uint FunctionMinimize = 1u << 3;
    static constexpr uint FunctionMaximize = 1u << 4;

    static constexpr uint DecorationAll = 1u << 0;
    static constexpr uint DecorationMaximize = 1u << 6;

    uint flags = 0;
    uint functions = 0;
    uint decorations = 0;

    bool offersMaximize() const
    {
        return !(flags & FunctionsSet) || (functions & (FunctionAll | FunctionMaximize));
    }
    bool drawsMaximize() const
    {
        return !(flags & DecorationsSet) || (decorations & (DecorationAll | DecorationMaximize));
    }
    bool offersMinimize() const { return (flags & FunctionsSet) && (functions & FunctionMinimize); }

    // From xprop's text of the property ("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2c, 0x3a, ...").
    static std::optional<MotifHints> fromXprop(const QString& text)
    {
        const QStringList fields =
            text.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (fields.size() < 3)
            return std::nullopt;
        return MotifHints{fields[0].trimmed().toUInt(nullptr, 16), fields[1].trimmed().toUInt(nullptr, 16),
                          fields[2].trimmed().toUInt(nullptr, 16)};
    }
};

// Whether xprop's text of _NET_WM_STATE holds either of the atoms of a maximized window.
inline bool isMaximized(const QString& netWmState)
{
    return netWmState.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_VERT")) ||
           netWmState.contains(QLatin1String("_NET_WM_STATE_MAXIMIZED_HORZ"));
}

} // namespace quelvane::e2e
