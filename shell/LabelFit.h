#pragma once

class QLabel;

namespace quelvane {

// Lays a one-line label out from where it stands up to x = `right` of its parent (where the
// controls beside it begin), in its parent's face, or in a smaller size of that face when its
// whole text would not fit otherwise.
void fitLabelBefore(QLabel& label, int right);

} // namespace quelvane
