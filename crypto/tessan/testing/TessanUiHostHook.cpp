// The one export of the dispatcher's test build beyond the dispatcher's own: tests install their
// scripted UI host through it, to play the dispatcher's dialogs. The production library has no such
// entry, so its dialogs always meet the host that shows nothing.

#include "shlib/Module.h"

extern "C" __attribute__((visibility("default"))) void TessanTest_SetUiHost(shlib::UiHost* host)
{
    shlib::ThisModule().SetUiHost(host);
}
