#pragma once

#include "shell/TForm1.h"
#include "support/TestSupport.h"

#include <QPushButton>

namespace quelvane::test {

// Presses Retry and waits until the cycle it started has been handed over to the window; false
// when it did not end in time.
inline bool refresh(TForm1& form, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    form.BitBtn1->click();
    return waitFor([&] { return !form.ADOQuery1.running(); }, deadline);
}

} // namespace quelvane::test
