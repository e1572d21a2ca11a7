#pragma once
// The activity window's record: no window is shown headless, but the record keeps its title, text,
// progress line and stop state, so long operations tick it as they would the window.

#include <string>

namespace mordal
{
// The progress line of an activity handle (empty for 0).
std::string ActivityProgress(void* activity);
// Sets the stop state an activity's ticks return (275 Cancel, 274 Abort, 0 go on).
void SetActivityStop(void* activity, int state);
} // namespace mordal
