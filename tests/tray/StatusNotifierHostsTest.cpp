/*
 * Plays scripted bus events into StatusNotifierHosts and checks available() after each of them. A
 * Step pairs one setter call with the answer expected once it has run, and a Day strings steps
 * into a story. Each day starts with a fresh object, so what an earlier step left behind shapes
 * the later answers within that day only. A second test checks the name filter by itself.
 */
#include "tray/StatusNotifierHosts.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace quelvane;

namespace {

const QString PlasmaHost = QStringLiteral("org.kde.StatusNotifierHost-4242");
const QString NextPlasmaHost = QStringLiteral("org.kde.StatusNotifierHost-5151");

struct Step
{
    std::function<void(StatusNotifierHosts&)> event;
    bool available; // after the event
};

struct Day
{
    const char* what;
    std::vector<Step> steps;
};

Step watcher(bool owned, bool available)
{
    // The lambda keeps its own copy of the argument, since it runs after the helper has returned.
    return {[=](StatusNotifierHosts& h) { h.setWatcher(owned); }, available};
}
Step says(bool registered, bool available)
{
    return {[=](StatusNotifierHosts& h) { h.setWatcherSays(registered); }, available};
}
Step listed(const QStringList& names, bool available)
{
    return {[=](StatusNotifierHosts& h) { h.setOwnedNames(names); }, available};
}
Step came(const QString& name, bool available)
{
    return {[=](StatusNotifierHosts& h) { h.nameCame(name); }, available};
}
Step gone(const QString& name, bool available)
{
    return {[=](StatusNotifierHosts& h) { h.nameGone(name); }, available};
}

} // namespace

TEST(StatusNotifierHosts, AHostThatGoesIsNoTrayWhateverTheWatcherStillSays)
{
    // In the third day the listing puts 4242 in the set, so its loss empties the set and a
    // repeated yes from the watcher no longer counts; the Item name is ignored, and 5151 brings
    // true back. In the first day no host name is seen, so the watcher's yes is enough, but the
    // yes sent before the watcher is owned is dropped.
    const std::vector<Day> days = {
        {"a host inside the watcher's own process (GNOME's extension) rests on the watcher's word",
         {says(true, false), watcher(true, false), says(true, true),
          listed({QStringLiteral(":1.7"), QStringLiteral("org.kde.StatusNotifierItem-9-1")}, true),
          watcher(false, false)}},
        {"a watcher without a host, and one that comes is not believed before it is asked",
         {watcher(true, false), says(false, false), watcher(false, false), watcher(true, false),
          says(true, true)}},
        {"the panel killed and started again: kded's watcher answers that a host is registered throughout "
         "and signals neither",
         {watcher(true, false), listed({PlasmaHost, QStringLiteral(":1.3")}, false), says(true, true),
          gone(PlasmaHost, false), says(true, false),
          came(QStringLiteral("org.kde.StatusNotifierItem-7-1"), false), came(NextPlasmaHost, true)}},
        {"the host's name gone unseen between two listings",
         {watcher(true, false), says(true, true), listed({PlasmaHost}, true), listed({}, false)}},
        {"the watcher's unregistered signal, then asked again while a host's name is left",
         {watcher(true, false), says(true, true), listed({PlasmaHost, NextPlasmaHost}, true),
          says(false, false), gone(PlasmaHost, false), says(true, true)}},
    };
    for (const Day& day : days) {
        SCOPED_TRACE(day.what);
        StatusNotifierHosts hosts;
        for (std::size_t i = 0; i < day.steps.size(); ++i) {
            day.steps[i].event(hosts);
            // A failed expectation does not stop the loop, so one run reports every wrong step,
            // counted from 1.
            EXPECT_EQ(hosts.available(), day.steps[i].available) << "after step " << i + 1;
        }
    }
}

TEST(StatusNotifierHosts, OnlyTheHostsNamesCount)
{
    // The bare prefix is refused: something must follow the hyphen.
    const std::pair<const char*, bool> names[] = {
        {"org.kde.StatusNotifierHost-4242", true},    {"org.freedesktop.StatusNotifierHost-4242-1", true},
        {"org.kde.StatusNotifierHost-", false},       {"org.kde.StatusNotifierWatcher", false},
        {"org.kde.StatusNotifierItem-4242-1", false}, {":1.42", false},
    };
    for (const auto& [name, host] : names)
        EXPECT_EQ(StatusNotifierHosts::isHostName(QString::fromLatin1(name)), host) << name;
}
