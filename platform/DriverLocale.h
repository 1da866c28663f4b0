#pragma once

namespace quelvane {

// The locale database drivers run in on the calling thread while the scope lives: the C locale,
// so that numbers are read and written in the C form whatever the process locale, with UTF-8
// characters where the system has them. unixODBC converts a statement for a driver without wide
// entry points (the SQLite3 ODBC driver) to the character set of the thread that allocated the
// connection: UTF-8 reaches such a driver unchanged, ASCII or Windows-1251 would not. Made anew for
// each scope (glibc keeps the locale data loaded), so that no copy of it is kept in a static.
class DriverLocaleScope
{
public:
    DriverLocaleScope();
    ~DriverLocaleScope();
    DriverLocaleScope(const DriverLocaleScope&) = delete;
    DriverLocaleScope& operator=(const DriverLocaleScope&) = delete;

    // Whether characters are UTF-8 in the scope; false where the system has no UTF-8 locale.
    bool utf8() const { return m_utf8; }
    // Whether the calling thread's characters are UTF-8 now (in a scope, its utf8()).
    static bool threadIsUtf8();

private:
    void* m_locale = nullptr;
    void* m_previous = nullptr;
    bool m_utf8 = false;
};

} // namespace quelvane
