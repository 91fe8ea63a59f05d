// What the single-instance guard relies on from the named lock and the window operations,
// checked on every implementation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/memory_single_instance.h"
#include "platform/single_instance.h"
#include "platform/text.h"
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/win32_single_instance.h"
#include "platform/win32/window_handle_win32.h"
#include "platform/win32/windows_api.h"
#endif

namespace {

struct TSingleInstanceUnderTest {
  std::string name;
  std::function<std::unique_ptr<TSingleInstance>()> make;
  // A top-level window with this text; it goes when the answer's second part does.
  std::function<std::pair<TWindowHandle, std::shared_ptr<void>>(TSingleInstance&, const std::string& text,
                                                             bool minimized)>
      make_window;
  // A lock of that name made by someone who lets nobody else open it; it goes with the answer.
  std::function<std::shared_ptr<void>(TSingleInstance&, const std::string& name)> make_closed_lock;
  // An object of the kind (see kOtherKinds) under that name; it goes with the answer.
  std::function<std::shared_ptr<void>(TSingleInstance&, const std::string& name, const std::string& kind)>
      make_other_object;
  // Whether the system offers the administrators' namespace; none: it depends on the system.
  std::optional<bool> private_namespaces;
};

void PrintTo(const TSingleInstanceUnderTest& service, std::ostream* out) { *out << service.name; }

// The kinds of named object that share the locks' names.
const char* const kOtherKinds[] = {"event", "semaphore", "file mapping", "waitable timer", "job"};

std::vector<TSingleInstanceUnderTest> ServicesUnderTest() {
  std::vector<TSingleInstanceUnderTest> all;
  const auto memory_window = [](TSingleInstance& service, const std::string& text, bool minimized) {
    auto& system = static_cast<TMemorySingleInstance&>(service);
    return std::make_pair(system.AddWindow(text, minimized), std::shared_ptr<void>());
  };
  const auto memory_closed_lock = [](TSingleInstance& service, const std::string& name) -> std::shared_ptr<void> {
    return std::shared_ptr<TLock>(static_cast<TMemorySingleInstance&>(service).HoldLockOfAnotherAccount(name));
  };
  const auto memory_other_object = [](TSingleInstance& service, const std::string& name,
                                      const std::string&) -> std::shared_ptr<void> {
    return std::shared_ptr<TLock>(static_cast<TMemorySingleInstance&>(service).HoldObjectOfAnotherKind(name));
  };
  // As Wine 8 is: no private namespaces.
  all.push_back({"Memory", [] { return std::make_unique<TMemorySingleInstance>(); }, memory_window,
                 memory_closed_lock, memory_other_object, false});
  all.push_back({"MemoryWithPrivateNamespaces",
                 [] {
                   auto system = std::make_unique<TMemorySingleInstance>();
                   system->OfferPrivateNamespaces();
                   return system;
                 },
                 memory_window, memory_closed_lock, memory_other_object, true});
#ifdef _WIN32
  all.push_back({"Win32", [] { return std::make_unique<TWin32SingleInstance>(); },
                 [](TSingleInstance&, const std::string& text, bool minimized) {
                   HWND window = ::CreateWindowExA(0, "STATIC", text.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                                                   10, 200, 100, nullptr, nullptr, ::GetModuleHandleA(nullptr),
                                                   nullptr);
                   if (minimized) ::ShowWindow(window, SW_MINIMIZE);
                   return std::make_pair(FromHwnd(window),
                                         std::shared_ptr<void>(window, [](HWND w) { ::DestroyWindow(w); }));
                 },
                 [](TSingleInstance&, const std::string& name) -> std::shared_ptr<void> {
                   // An access list with no entry: nobody may open it, its maker's handle aside.
                   SECURITY_DESCRIPTOR closed;
                   ::InitializeSecurityDescriptor(&closed, SECURITY_DESCRIPTOR_REVISION);
                   ACL empty;
                   ::InitializeAcl(&empty, sizeof empty, ACL_REVISION);
                   ::SetSecurityDescriptorDacl(&closed, TRUE, &empty, FALSE);
                   SECURITY_ATTRIBUTES attributes{sizeof attributes, &closed, FALSE};
                   HANDLE mutex = ::CreateMutexA(&attributes, FALSE, name.c_str());
                   if (mutex == nullptr) return nullptr;
                   return std::shared_ptr<void>(mutex, [](HANDLE m) { ::CloseHandle(m); });
                 },
                 [](TSingleInstance&, const std::string& name, const std::string& kind) -> std::shared_ptr<void> {
                   HANDLE object = nullptr;
                   if (kind == "event") object = ::CreateEventA(nullptr, TRUE, FALSE, name.c_str());
                   if (kind == "semaphore") object = ::CreateSemaphoreA(nullptr, 0, 1, name.c_str());
                   if (kind == "file mapping") {
                     object = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
                   }
                   if (kind == "waitable timer") object = ::CreateWaitableTimerA(nullptr, TRUE, name.c_str());
                   if (kind == "job") object = ::CreateJobObjectA(nullptr, name.c_str());
                   if (object == nullptr) return nullptr;
                   return std::shared_ptr<void>(object, [](HANDLE o) { ::CloseHandle(o); });
                 },
                 std::nullopt});
#endif
  return all;
}

class SingleInstanceContract : public ::testing::TestWithParam<TSingleInstanceUnderTest> {
 protected:
  void SetUp() override {
    service_ = GetParam().make();
    unique_ = "OrvellaTests " + std::to_string(CurrentProcessId()) + " " +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  std::unique_ptr<TSingleInstance> service_;
  std::string unique_;
};

TEST_P(SingleInstanceContract, ALockExistsWhileAnyHandleToItIsOpen) {
  TNamedLock first = service_->CreateNamedLock(unique_);
  ASSERT_NE(first.lock, nullptr);
  EXPECT_FALSE(first.already_existed);
  TNamedLock second = service_->CreateNamedLock(unique_);
  ASSERT_NE(second.lock, nullptr);
  EXPECT_TRUE(second.already_existed);
  first.lock.reset();
  TNamedLock third = service_->CreateNamedLock(unique_);
  EXPECT_TRUE(third.already_existed);
  second.lock.reset();
  third.lock.reset();
  const TNamedLock again = service_->CreateNamedLock(unique_);
  EXPECT_FALSE(again.already_existed);
}

TEST_P(SingleInstanceContract, LockNamesAreCaseSensitiveAnd256CharactersLong) {
  const TNamedLock lower = service_->CreateNamedLock(unique_ + " a");
  const TNamedLock upper = service_->CreateNamedLock(unique_ + " A");
  EXPECT_FALSE(upper.already_existed);
  const std::string long_name = (unique_ + std::string(256, 'n')).substr(0, 256);
  const TNamedLock longest = service_->CreateNamedLock(long_name);
  EXPECT_NE(longest.lock, nullptr);
  EXPECT_FALSE(longest.already_existed);
}

// A mark that another account made and closed to everyone else was read as "nobody holds it".
TEST_P(SingleInstanceContract, ALockThatExistsButMayNotBeOpenedIsDeniedNotNew) {
  const std::shared_ptr<void> closed = GetParam().make_closed_lock(*service_, unique_);
  ASSERT_NE(closed, nullptr);
  const TNamedLock lock = service_->CreateNamedLock(unique_);
  EXPECT_EQ(lock.lock, nullptr);
  EXPECT_EQ(lock.error.Kind(), TErrorKind::AccessDenied);
  EXPECT_FALSE(lock.already_existed);
  const TNamedLock other = service_->CreateNamedLock(unique_ + " other");
  EXPECT_NE(other.lock, nullptr);
  EXPECT_FALSE(other.error.Failed());
}

// Anyone may make an event, a semaphore or a file mapping under the program's name first: no lock
// is made then, and the answer says that the name exists. It was read as an error of no meaning,
// and an event under the name for every session let the commands run and the form open.
TEST_P(SingleInstanceContract, ANameThatAnObjectOfAnotherKindHoldsExistsAndMakesNoLock) {
  for (const std::string kind : kOtherKinds) {
    SCOPED_TRACE(kind);
    const std::string name = unique_ + " " + kind;
    const std::shared_ptr<void> object = GetParam().make_other_object(*service_, name, kind);
    ASSERT_NE(object, nullptr);
    const TNamedLock lock = service_->CreateNamedLock(name);
    EXPECT_EQ(lock.lock, nullptr);
    EXPECT_FALSE(lock.already_existed);
    EXPECT_EQ(lock.error.code, kErrorInvalidHandle);
    EXPECT_EQ(lock.error.Kind(), TErrorKind::Exists);
    EXPECT_STREQ(lock.error.operation, "CreateMutex");
    // Another name is free all the same.
    EXPECT_NE(service_->CreateNamedLock(name + " other").lock, nullptr);
  }
}

// Wine 8 has no private namespaces: CreateBoundaryDescriptorW answers NULL there, and a call of
// CreatePrivateNamespaceW ends the process. The answer is empty, and this process lives on.
TEST_P(SingleInstanceContract, TheAdministratorsLockIsNoneWhereTheSystemOffersNoPrivateNamespace) {
  const std::optional<TNamedLock> lock = service_->CreateAdministratorsLock(unique_);
  if (GetParam().private_namespaces) {
    EXPECT_EQ(lock.has_value(), *GetParam().private_namespaces);
  }
  if (lock) GTEST_SKIP() << "this system offers private namespaces";
  const TNamedLock named = service_->CreateNamedLock(unique_);
  EXPECT_NE(named.lock, nullptr);
}

// Any program could make the names first and keep the tools from running; in the administrators'
// namespace it cannot, and what it made under the name is another lock.
TEST_P(SingleInstanceContract, TheAdministratorsLockIsNotTheNamedLockOfTheSameName) {
  const TNamedLock squatted = service_->CreateNamedLock(unique_);
  const std::shared_ptr<void> closed = GetParam().make_closed_lock(*service_, unique_ + " closed");
  std::optional<TNamedLock> first = service_->CreateAdministratorsLock(unique_);
  if (!first) GTEST_SKIP() << "no private namespaces on this system (Wine 8): the names decide there";
  ASSERT_NE(first->lock, nullptr) << "the tests run as an administrator";
  EXPECT_FALSE(first->already_existed);
  const std::optional<TNamedLock> beside_closed = service_->CreateAdministratorsLock(unique_ + " closed");
  ASSERT_TRUE(beside_closed.has_value());
  EXPECT_NE(beside_closed->lock, nullptr);
  EXPECT_FALSE(beside_closed->already_existed);

  const std::optional<TNamedLock> second = service_->CreateAdministratorsLock(unique_);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(second->lock, nullptr);
  EXPECT_TRUE(second->already_existed);
  first.reset();
  const std::optional<TNamedLock> third = service_->CreateAdministratorsLock(unique_);
  EXPECT_TRUE(third->already_existed) << "it lasts while any handle to it is open";
}

TEST_P(SingleInstanceContract, AWindowIsFoundByItsWholeText) {
  auto [window, owner] = GetParam().make_window(*service_, unique_, false);
  EXPECT_EQ(service_->FindWindowByText(unique_), window);
  EXPECT_EQ(service_->FindWindowByText(unique_ + "x"), std::nullopt);
  EXPECT_EQ(service_->FindWindowByText(unique_.substr(0, unique_.size() - 1)), std::nullopt);
}

// FindWindowA ignores letter case; the in-memory search once did not, so a first copy whose
// title differed in case was found on Windows only.
TEST_P(SingleInstanceContract, AWindowIsFoundWhateverTheCaseOfItsText) {
  auto [window, owner] = GetParam().make_window(*service_, unique_ + " Mixed", false);
  EXPECT_EQ(service_->FindWindowByText(ToUpperAscii(unique_ + " Mixed")), window);
  EXPECT_EQ(service_->FindWindowByText(ToLowerAscii(unique_ + " Mixed")), window);
}

// The window operations need not wait for the window's thread: they may take effect when it
// handles its messages. The test's windows belong to this thread.
void HandleMessages() {
#ifdef _WIN32
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
#endif
}

TEST_P(SingleInstanceContract, AMinimizedWindowIsRestored) {
  auto [window, owner] = GetParam().make_window(*service_, unique_, true);
  EXPECT_TRUE(service_->IsMinimized(window));
  service_->Restore(window);
  HandleMessages();
  EXPECT_FALSE(service_->IsMinimized(window));
  service_->BringToTop(window);
  service_->SetForeground(window);
  HandleMessages();
  EXPECT_FALSE(service_->IsMinimized(window));
}

INSTANTIATE_TEST_SUITE_P(Every, SingleInstanceContract, ::testing::ValuesIn(ServicesUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
