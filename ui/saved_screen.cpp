// The saved screen: a rectangle of cells copied out of the console model
// and back.
#include "ui/saved_screen.h"

void saveArea(SavedScreen *saved, const Box &area)
{
    saved->area = area;
    saveRect(area.left, area.top, area.right, area.bottom, saved->cells);
}

void saveBoxArea(SavedScreen *saved, const Box &box) { saveArea(saved, shadowedArea(box)); }

void restoreArea(const SavedScreen *saved)
{
    const Box &area = saved->area;
    restoreRect(area.left, area.top, area.right, area.bottom, saved->cells);
}
