// What the inventory relies on from the service manager, checked on every implementation: the
// in-memory manager natively, and under Wine the real one, with services the test creates (named
// with its process id) and deletes again, beside Wine's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart_services.h"
#include "platform/memory/memory_autostart_services.h"
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win32/win32_autostart_services.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"
#endif

namespace {

// A manager and a way to put services into it. Each way answers "" when done, else why it cannot
// be done on this implementation (the case is then skipped with that reason).
class TServicesDriver {
 public:
  // Drivers are destroyed through this base, and the destructor of the real one is what deletes
  // the services it made.
  virtual ~TServicesDriver() = default;
  virtual TAutostartServices& services() = 0;
  // The names of the test's own services begin with this.
  std::string Prefix() const { return "OrvellaContract" + std::to_string(CurrentProcessId()) + "_"; }
  virtual std::string Add(TMemoryService service) = 0;
  virtual std::string MakeUnavailable() = 0;
  // Adds this many demand-start services; "" when done, else why not.
  virtual std::string AddMany(std::uint32_t count) = 0;
  // Why the manager's order cannot be pinned here; "" when it lists by name.
  virtual std::string WhyNotOrderedByName() const { return ""; }
};

// Each way succeeds here, so with this driver no case is skipped and the whole contract is
// checked.
class TMemoryServicesDriver final : public TServicesDriver {
 public:
  TAutostartServices& services() override { return services_; }
  std::string Add(TMemoryService service) override {
    services_.AddService(std::move(service));
    return "";
  }
  std::string MakeUnavailable() override {
    services_.MakeUnavailable(5);  // ERROR_ACCESS_DENIED
    return "";
  }
  std::string AddMany(std::uint32_t count) override {
    // Made in the order the manager keeps, so that each goes to the end.
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string number = std::to_string(i);
      // Pads to eight digits, 7 becoming "00000007", so that order by name equals order by number.
      // The number must not have more than eight digits, or the subtraction would wrap.
      number.insert(0, 8 - number.size(), '0');
      // Demand start keeps these out of the list of services while they still count towards the
      // bound on how many are looked at.
      services_.AddService({Prefix() + "Many" + number, "", "", kServiceDemandStart, false, TServiceKind::Process, 0});
    }
    return "";
  }

 private:
  TMemoryAutostartServices services_;
};

#ifdef _WIN32
// A wchar_t holds 16 bits on Windows, so the UTF-16 units can be copied one by one.
std::wstring Wide(const std::string& text) {
  const std::u16string wide = AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

// Wine's ntdll exports this function and that of Windows does not, so its presence tells the two
// apart.
bool IsWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Creates real services and remembers their names for deletion. Reading goes through services_,
// separate from the manager handle used for creating, so the code under test opens the manager
// itself.
class TWin32ServicesDriver final : public TServicesDriver {
 public:
  // Opening may fail, for want of rights for instance. The handle is then null, and Add turns that
  // into a reason to skip.
  TWin32ServicesDriver() : manager_(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE)) {}
  ~TWin32ServicesDriver() override {
    for (const std::string& name : made_) {
      // Add has closed its handle by now, so each service is opened again, with the right to
      // delete it. One that cannot be opened is passed over so that the others are still deleted.
      const SC_HANDLE service = ::OpenServiceW(manager_, Wide(name).c_str(), DELETE);
      if (service == nullptr) continue;
      ::DeleteService(service);
      ::CloseServiceHandle(service);
    }
    if (manager_ != nullptr) ::CloseServiceHandle(manager_);
  }
  TAutostartServices& services() override { return services_; }

  std::string Add(TMemoryService wanted) override {
    if (manager_ == nullptr) return "under Wine the service manager refuses to create services";
    if (wanted.config_refusal != 0) {
      return "a service whose configuration refuses its reader, or one that goes away between the listing and "
             "the read, cannot be made by a test";
    }
    const DWORD type = wanted.kind == TServiceKind::Driver ? SERVICE_KERNEL_DRIVER : SERVICE_WIN32_OWN_PROCESS;
    // The right to change the configuration is requested for the sake of the delayed start set
    // below. Errors at start are to be ignored by the system, as the image paths of these tests
    // are made up.
    const SC_HANDLE service = ::CreateServiceW(manager_, Wide(wanted.name).c_str(), Wide(wanted.display_name).c_str(),
                                               SERVICE_CHANGE_CONFIG, type, wanted.start_type, SERVICE_ERROR_IGNORE,
                                               Wide(wanted.image_path).c_str(), nullptr, nullptr, nullptr, nullptr,
                                               nullptr);
    if (service == nullptr) return "under Wine CreateServiceW fails: " + std::to_string(::GetLastError());
    // Noted before the delayed start is tried, so the service is deleted at the end even if that
    // step fails.
    made_.push_back(wanted.name);
    std::string why;
    // CreateServiceW takes no argument for a delayed start; it is a second setting on an automatic
    // service. If setting it fails, the reason is returned although the service exists as a plain
    // automatic one, so a caller must not check it as delayed.
    if (wanted.delayed) {
      SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
      if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed)) {
        why = "under Wine a delayed start cannot be set: " + std::to_string(::GetLastError());
      }
    }
    ::CloseServiceHandle(service);
    return why;
  }
  std::string WhyNotOrderedByName() const override {
    return IsWine() ? "Wine lists services in the order they were made, Windows by name" : "";
  }
  std::string AddMany(std::uint32_t) override { return "making tens of thousands of services is no test"; }
  std::string MakeUnavailable() override {
    return "the prefix's service manager cannot be taken away from the tests running beside";
  }

 private:
  SC_HANDLE manager_;
  TWin32AutostartServices services_;
  std::vector<std::string> made_;
};
#endif

// Holds a way to make a driver rather than a driver, so each test starts with one of its own and
// nothing is created while the tests are being registered.
struct TServicesUnderTest {
  std::string name;
  std::function<std::unique_ptr<TServicesDriver>()> make;
};

// Found by GoogleTest when it prints a parameter; without it a failure would show the bytes of the
// struct.
void PrintTo(const TServicesUnderTest& services, std::ostream* out) { *out << services.name; }

// A Windows build runs each case twice, on the in-memory manager and on the real one, which is
// what holds the two to the same behaviour.
std::vector<TServicesUnderTest> ServicesUnderTest() {
  std::vector<TServicesUnderTest> all;
  all.push_back({"Memory", [] { return std::make_unique<TMemoryServicesDriver>(); }});
#ifdef _WIN32
  all.push_back({"Win32", [] { return std::make_unique<TWin32ServicesDriver>(); }});
#endif
  return all;
}

class AutostartServicesContract : public ::testing::TestWithParam<TServicesUnderTest> {
 protected:
  void SetUp() override { driver_ = GetParam().make(); }

  // GTEST_SKIP returns from this helper, not from the test that called it. A test must therefore
  // check IsSkipped() after adding and return by itself, or it would go on without its service.
  void Add(TMemoryService service) {
    const std::string why = driver_->Add(std::move(service));
    if (!why.empty()) GTEST_SKIP() << why;
  }
  // The test's own services, of a read that must succeed.
  std::vector<TAutostartService> OwnServices() const {
    const TAutostartServiceList answer = driver_->services().Read();
    // EXPECT rather than ASSERT, since ASSERT can be used only in a function that returns nothing.
    EXPECT_TRUE(answer.Ok()) << answer.error.operation << " " << answer.error.code;
    std::vector<TAutostartService> own;
    for (const TAutostartService& service : answer.services) {
      // Compares at position 0 alone, so the prefix must begin the name. This leaves out the
      // system's own services, whose number is not known.
      if (service.name.rfind(driver_->Prefix(), 0) == 0) own.push_back(service);
    }
    return own;
  }

  std::unique_ptr<TServicesDriver> driver_;
};

// A variable, spaces, quotes and arguments in one path: expanding, unquoting or splitting it would
// show as a difference.
const std::string kQuotedImage = "\"%ProgramFiles%\\Orvella Test\\svc host.exe\" -k \"a b\" /x";

// Which services are listed, by start type and kind.
struct TStartCase {
  const char* name;
  std::uint32_t start_type;
  bool delayed;
  TServiceKind kind;
  std::optional<TServiceStart> listed_as;  // empty: left out
};

// Only automatic start is listed, for processes and drivers alike, with a delayed start told
// apart. Demand, disabled, system and boot start are left out. The driver's Add is called
// directly, because the fixture's would mark the whole test as skipped at the first row that
// cannot be made.
TEST_P(AutostartServicesContract, AServiceIsListedByItsStartType) {
  const std::vector<TStartCase> cases = {
      {"Auto", kServiceAutoStart, false, TServiceKind::Process, TServiceStart::Automatic},
      {"Delayed", kServiceAutoStart, true, TServiceKind::Process, TServiceStart::DelayedAutomatic},
      {"Demand", kServiceDemandStart, false, TServiceKind::Process, std::nullopt},
      {"Disabled", kServiceDisabled, false, TServiceKind::Process, std::nullopt},
      {"AutoDriver", kServiceAutoStart, false, TServiceKind::Driver, TServiceStart::Automatic},
      {"SystemDriver", kServiceSystemStart, false, TServiceKind::Driver, std::nullopt},
      {"BootDriver", kServiceBootStart, false, TServiceKind::Driver, std::nullopt},
  };
  // The rows this implementation can make are checked; the others are named in the skip.
  std::string not_made;
  std::vector<const TStartCase*> made;
  for (const TStartCase& each : cases) {
    const std::string image = each.kind == TServiceKind::Driver ? "System32\\drivers\\orvella test.sys" : kQuotedImage;
    const std::string why = driver_->Add({driver_->Prefix() + each.name, std::string("Orvella ") + each.name, image,
                                          each.start_type, each.delayed, each.kind, 0});
    if (why.empty()) {
      // Points into cases, which is const and outlives this list.
      made.push_back(&each);
    } else {
      not_made += std::string(each.name) + ": " + why + "; ";
    }
  }
  const std::vector<TAutostartService> own = OwnServices();
  for (const TStartCase* each : made) {
    SCOPED_TRACE(each->name);
    const std::string name = driver_->Prefix() + each->name;
    const auto found = std::find_if(own.begin(), own.end(), [&](const auto& s) { return s.name == name; });
    // Checks both directions at once: a service that should be listed is there, and one that
    // should not is absent. Past this line, not found means rightly left out.
    ASSERT_EQ(found != own.end(), each->listed_as.has_value());
    if (found == own.end()) continue;
    EXPECT_EQ(found->start, *each->listed_as);
    EXPECT_EQ(found->kind, each->kind);
    EXPECT_EQ(found->display_name, std::string("Orvella ") + each->name);
    EXPECT_FALSE(found->config_error.Failed()) << found->config_error.operation << " " << found->config_error.code;
  }
  // Comes last so that the rows which could be made have been checked before the test is reported
  // as skipped.
  if (!not_made.empty()) GTEST_SKIP() << "rows not made here: " << not_made;
}

// The image path must come back character for character, with its quotes and its variable
// unexpanded. The key is the fixed services path followed by the service's name.
TEST_P(AutostartServicesContract, AServiceComesWithItsKeyAndItsImagePathAsConfigured) {
  const std::string name = driver_->Prefix() + "Image";
  Add({name, "Orvella image", kQuotedImage, kServiceAutoStart, false, TServiceKind::Process, 0});
  if (IsSkipped()) return;
  const std::vector<TAutostartService> own = OwnServices();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].image_path, kQuotedImage);
  EXPECT_EQ(own[0].key, "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + name);
}

// The names differ in case on purpose: by byte value "C" would precede "a", but the expected order
// is a, b, C, so letter case is ignored in sorting.
TEST_P(AutostartServicesContract, ServicesComeByNameWhateverTheOrderTheyWereMadeIn) {
  for (const char* name : {"b", "C", "a"}) {
    Add({driver_->Prefix() + name, name, kQuotedImage, kServiceAutoStart, false, TServiceKind::Process, 0});
  }
  if (IsSkipped()) return;
  // On Wine the order depends on creation, so the check would fail there for a reason outside the
  // reader.
  if (const std::string why = driver_->WhyNotOrderedByName(); !why.empty()) GTEST_SKIP() << why;
  std::vector<std::string> names;
  for (const TAutostartService& service : OwnServices()) names.push_back(service.name.substr(driver_->Prefix().size()));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "C"}));
}

TEST_P(AutostartServicesContract, A32KiBImagePathIsKeptWhole) {
  // 4 characters, then 32768, then 10 make 32782, just above 32 KiB, so a fixed buffer of that
  // size would cut the end off.
  const std::string image = "\"C:\\" + std::string(32 * 1024, 'i') + ".exe\" -run";
  Add({driver_->Prefix() + "Long", "Orvella long", image, kServiceAutoStart, false, TServiceKind::Process, 0});
  if (IsSkipped()) return;
  const std::vector<TAutostartService> own = OwnServices();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].image_path, image);
}

// Two failures of reading a configuration are told apart. Refused access, code 5, keeps the
// service in the list with an unknown start and the error. A service that no longer exists is
// dropped, as there is nothing left to report. Neither stops the read: the third comes as usual.
TEST_P(AutostartServicesContract, AServiceWhoseConfigurationCannotBeReadIsListedAndFlagged) {
  Add({driver_->Prefix() + "Closed", "Orvella closed", kQuotedImage, kServiceAutoStart, false, TServiceKind::Process,
       5});
  Add({driver_->Prefix() + "Gone", "Orvella gone", kQuotedImage, kServiceAutoStart, false, TServiceKind::Process,
       kErrorServiceDoesNotExist});
  Add({driver_->Prefix() + "Open", "Orvella open", kQuotedImage, kServiceAutoStart, false, TServiceKind::Process, 0});
  if (IsSkipped()) return;
  const std::vector<TAutostartService> own = OwnServices();
  ASSERT_EQ(own.size(), 2u) << "one that went away after the listing is left out";
  EXPECT_EQ(own[0].name, driver_->Prefix() + "Closed");
  EXPECT_EQ(own[0].start, TServiceStart::Unknown);
  EXPECT_EQ(own[0].config_error.Kind(), TErrorKind::AccessDenied);
  // The key is derived from the name, so it is filled in even though the configuration could not
  // be read.
  EXPECT_EQ(own[0].key, ServiceRegistryKey(own[0].name));
  EXPECT_TRUE(own[0].image_path.empty());
  EXPECT_EQ(own[1].start, TServiceStart::Automatic);
}

// Without the manager there is no partial answer: the error is set and the list is empty. The
// service added first shows that the emptiness comes from the failure and not from having nothing
// to list.
TEST_P(AutostartServicesContract, AManagerThatCannotBeOpenedFailsTheWholeRead) {
  Add({driver_->Prefix() + "Any", "Orvella any", kQuotedImage, kServiceAutoStart, false, TServiceKind::Process, 0});
  if (IsSkipped()) return;
  if (const std::string why = driver_->MakeUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const TAutostartServiceList answer = driver_->services().Read();
  EXPECT_FALSE(answer.Ok());
  EXPECT_EQ(answer.error.Kind(), TErrorKind::AccessDenied);
  EXPECT_TRUE(answer.services.empty());
}

TEST_P(AutostartServicesContract, TheListStopsAtTheBoundAndSaysSo) {
  // "0" sorts before the "M" of the many that follow, so this service lies within the bound.
  // Together they are one more than the bound.
  Add({driver_->Prefix() + "0 first", "Orvella first", kQuotedImage, kServiceAutoStart, false, TServiceKind::Process,
       0});
  if (IsSkipped()) return;
  if (const std::string why = driver_->AddMany(kMaxServicesListed); !why.empty()) GTEST_SKIP() << why;
  const TAutostartServiceList answer = driver_->services().Read();
  ASSERT_TRUE(answer.Ok());
  EXPECT_TRUE(answer.cut_short);
  // The bound counts services looked at, not services returned: the many are demand-start and left
  // out, yet they use it up. Hence a single result with cut_short set.
  EXPECT_EQ(answer.services.size(), 1u) << "what came before the bound is kept";
}

// The name becomes the suffix of each test, Memory or Win32, so it must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Every, AutostartServicesContract, ::testing::ValuesIn(ServicesUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

#ifdef _WIN32
// The key a service is listed with is where the system keeps its configuration.
TEST(Win32AutostartServices, TheKeyListedHoldsTheServicesImagePath) {
  TWin32Registry registry;
  const TAutostartServiceList answer = TWin32AutostartServices().Read();
  ASSERT_TRUE(answer.Ok()) << answer.error.operation << " " << answer.error.code;
  ASSERT_FALSE(answer.services.empty()) << "a Wine prefix has services that start by themselves";
  for (const TAutostartService& service : answer.services) {
    SCOPED_TRACE(service.name);
    const std::string prefix = "HKEY_LOCAL_MACHINE\\";
    // Checked before the prefix is cut off below, where the root is passed separately and the rest
    // is taken as the path.
    ASSERT_EQ(service.key.rfind(prefix, 0), 0u);
    TRegistryResult<TRegistryKeyPtr> key =
        registry.OpenKey(TRootKey::LocalMachine, service.key.substr(prefix.size()), TKeyAccess::Read);
    ASSERT_TRUE(key.Ok()) << key.error.code;
    // Read from the registry by another route than the service manager, so the key and the path
    // confirm each other.
    EXPECT_EQ(key.value->ReadString("ImagePath"), service.image_path);
  }
}

// What a Wine prefix starts by itself: a service of its own program and a driver.
TEST(Win32AutostartServices, WinesOwnAutomaticServiceAndDriverAreListed) {
  // The services looked for and their start types belong to a Wine prefix; a Windows installation
  // may hold others.
  if (!IsWine()) GTEST_SKIP() << "pins what a Wine prefix holds";
  const TAutostartServiceList answer = TWin32AutostartServices().Read();
  ASSERT_TRUE(answer.Ok()) << answer.error.operation << " " << answer.error.code;
  // Returns a copy or nothing, so a missing service fails the ASSERT that follows instead of
  // reading past the end of the list. Names are compared without regard to case.
  const auto find = [&](const std::string& name) {
    const auto found =
        std::find_if(answer.services.begin(), answer.services.end(),
                     [&](const TAutostartService& service) { return EqualsIgnoreCase(service.name, name); });
    return found == answer.services.end() ? std::optional<TAutostartService>() : *found;
  };
  const std::optional<TAutostartService> plug_and_play = find("PlugPlay");
  ASSERT_TRUE(plug_and_play);
  EXPECT_EQ(plug_and_play->start, TServiceStart::Automatic);
  EXPECT_EQ(plug_and_play->kind, TServiceKind::Process);
  EXPECT_TRUE(EqualsIgnoreCase(plug_and_play->image_path, "C:\\windows\\system32\\plugplay.exe"))
      << plug_and_play->image_path;
  EXPECT_FALSE(plug_and_play->config_error.Failed()) << "Wine knows no delayed start, which is no error";
  const std::optional<TAutostartService> mount_manager = find("MountMgr");
  ASSERT_TRUE(mount_manager);
  EXPECT_EQ(mount_manager->kind, TServiceKind::Driver);
  EXPECT_EQ(mount_manager->start, TServiceStart::Automatic);
}
#endif

}  // namespace
