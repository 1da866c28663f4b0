#pragma once

#include "monitor/RefreshOutcome.h"

#include <QIcon>
#include <QPixmap>
#include <vector>

namespace quelvane {

// Index of a picture in the status image list.
enum StatusImage : int
{
    RedStatus = 0,
    GreenStatus = 1,
    YellowStatus = 2
};

// The picture a report of the refresh cycle turns into: green for an opened result without
// records, yellow with records, red for a statement that did not load or a failed cycle.
StatusImage statusForOutcome(const RefreshOutcome& outcome);

// The status pictures (the main window's `toolbarImageList`) and the status operation: the picture
// at the index becomes the application icon, which every window without an icon of its own shows.
// The icon is the state.
class StatusIndicator
{
public:
    StatusIndicator(); // loads the three 16x16 pictures from the resources
    const std::vector<QPixmap>& statusPictures() const { return m_images; }

    void setStatus(StatusImage image);
    StatusImage status() const { return m_current; }

private:
    std::vector<QPixmap> m_images;
    StatusImage m_current = GreenStatus;
};

} // namespace quelvane
