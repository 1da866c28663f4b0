#pragma once

class QAbstractItemView;

namespace quelvane {

// Some styles (Adwaita among them) draw an item view that has not the focus in the palette's
// inactive colours, which in their dark variants are the greys of disabled text. The grid's cells
// are the window's content, not a control waiting for input: they keep the normal text and base
// of whatever palette is in force, and follow it when it changes.
void keepCellsInNormalColours(QAbstractItemView& view);

} // namespace quelvane
