#include "shell/LabelFit.h"

#include <algorithm>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>

namespace quelvane {

namespace {

// Below this a face is no longer read comfortably; a text still too long is cut at the right.
constexpr int SmallestPixelSize = 7;

} // namespace

void fitLabelBefore(QLabel& label, int right)
{
    QFont face = label.parentWidget() ? label.parentWidget()->font() : label.font();
    const int room = std::max(right - label.x(), 0);
    int pixels = QFontInfo(face).pixelSize();
    while (QFontMetrics(face).horizontalAdvance(label.text()) > room && pixels > SmallestPixelSize)
        face.setPixelSize(--pixels);
    label.setFont(face);
    label.resize(room, QFontMetrics(face).height());
}

} // namespace quelvane
