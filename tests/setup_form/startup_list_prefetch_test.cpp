// The startup list read ahead on threads of its own: its readers are done before their owner goes.
#include "setup_form/startup_list_prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_registry.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

// A window service that answers late, as one does on a loaded desktop, and counts who is inside it.
class TSlowWindows final : public TWindows {
 public:
  TSlowWindows(TWindows& inner, std::chrono::milliseconds delay) : inner_(inner), delay_(delay) {}

  std::vector<TWindowInfo> TopLevelWindows() override {
    const TInside inside(*this);
    return inner_.TopLevelWindows();
  }
  std::vector<TWindowHandle> TopLevelHandles() override {
    const TInside inside(*this);
    return inner_.TopLevelHandles();
  }
  std::vector<TWindowInfo> ReadTopLevelWindows(const std::vector<TWindowHandle>& handles,
                                               TWindowOwners owners) override {
    const TInside inside(*this);
    return inner_.ReadTopLevelWindows(handles, owners);
  }
  std::optional<TWindowInfo> ReadWindow(TWindowHandle handle) override {
    const TInside inside(*this);
    return inner_.ReadWindow(handle);
  }

  int Entered() const { return entered_; }
  int Inside() const { return inside_; }

 private:
  struct TInside {
    explicit TInside(TSlowWindows& service) : service_(service) {
      ++service_.entered_;
      ++service_.inside_;
      std::this_thread::sleep_for(service_.delay_);
    }
    ~TInside() { --service_.inside_; }
    TSlowWindows& service_;
  };

  TWindows& inner_;
  std::chrono::milliseconds delay_;
  std::atomic<int> entered_{0};
  std::atomic<int> inside_{0};
};

// A form closed before its first activation let its readers run on, detached, while the program
// removed the services under them: it ended with an abort (exit code 3) instead of 0.
TEST(StartupListPrefetch, NoReaderIsLeftInTheServicesWhenThePrefetchGoesRightAfterItsStart) {
  TMemoryRegistry registry;
  TScopedRegistry installed_registry(registry);
  TMemoryDesktop desktop;
  desktop.AddWindow(desktop.AddProcess("MAIL.EXE"), "Inbox", "TMail");
  TSlowWindows windows(desktop, 100ms);
  TScopedDesktop installed_desktop(windows, desktop);
  {
    TStartupListPrefetch prefetch;
    prefetch.Start();
    ASSERT_TRUE(WaitUntil([&] { return windows.Entered() > 0; }, 5s)) << "the window reader did not start";
  }
  EXPECT_EQ(windows.Inside(), 0) << "a reader still used the window service after its owner went";
}

TEST(StartupListPrefetch, RowsGiveWhatTheReadersReadAndASecondCallReadsAfresh) {
  TMemoryRegistry registry;
  TScopedRegistry installed_registry(registry);
  TMemoryDesktop desktop;
  desktop.AddWindow(desktop.AddProcess("MAIL.EXE"), "Inbox", "TMail");
  TScopedDesktop installed_desktop(desktop);
  TStartupListPrefetch prefetch;
  prefetch.Start();
  EXPECT_EQ(prefetch.Rows(), (std::vector<std::string>{"mail.exe-inbox-tmail"}));
  desktop.AddWindow(desktop.AddProcess("CHAT.EXE"), "Talk", "TChat");
  const std::vector<std::string> again = prefetch.Rows();
  EXPECT_EQ(again.size(), 2u);
}

}  // namespace
