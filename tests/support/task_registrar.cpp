#include "tests/support/task_registrar.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"

namespace {

// The UTF-16 units are copied one by one, which loses nothing as wchar_t has 16 bits on Windows.
std::wstring Wide(const std::string& text) {
  const std::u16string wide = AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

// An empty VARIANT stands for an argument left out; for Connect that means the local computer and
// the current user.
VARIANT Empty() {
  VARIANT none;
  ::VariantInit(&none);
  return none;
}

// Not declared by mingw-w64: the action that starts a COM object. (COM interfaces have no virtual
// destructor; they are released, never deleted.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
MIDL_INTERFACE("6d2fd252-75c5-4f66-90ba-2a7d8cc3039f")
IComHandlerAction : public IAction {
  virtual HRESULT STDMETHODCALLTYPE get_ClassId(BSTR * id) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ClassId(BSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Data(BSTR * data) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Data(BSTR data) = 0;
};
#pragma GCC diagnostic pop
// Must stay the same id as in the interface's declaration above, as QueryInterface is asked with
// this one.
constexpr IID kIidComHandlerAction = {0x6d2fd252, 0x75c5, 0x4f66, {0x90, 0xba, 0x2a, 0x7d, 0x8c, 0xc3, 0x03, 0x9f}};

std::string Failure(const char* what, HRESULT result) {
  // Room for "0x", eight digits and the NUL: E_NOTIMPL gives "0x80004001".
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return std::string(what) + " fails here (" + code + ")";
}

}  // namespace

TTaskRegistrar::TTaskRegistrar() {
  if (!com_.Ready()) return;
  if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                service_.put_void())) ||
      FAILED(service_->Connect(Empty(), Empty(), Empty(), Empty()))) {
    // An object that was created but not connected is dropped too, so that testing service_ covers
    // both failures.
    service_.reset();
  }
}

TTaskRegistrar::~TTaskRegistrar() {
  if (!service_) return;
  // Tasks go before folders, because a folder that still holds something cannot be deleted.
  // Failures are ignored here.
  for (auto task = registered_.rbegin(); task != registered_.rend(); ++task) {
    TComObject<ITaskFolder> folder;
    if (SUCCEEDED(service_->GetFolder(TBstr(Wide(task->first)).get(), folder.put()))) {
      folder->DeleteTask(TBstr(Wide(task->second)).get(), 0);
    }
  }
  TComObject<ITaskFolder> root;
  if (FAILED(service_->GetFolder(TBstr(L"\\").get(), root.put()))) return;
  // A subfolder's path is longer than its parent's, so sorting by length deletes "\A\B" before
  // "\A".
  std::sort(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders_) root->DeleteFolder(TBstr(Wide(folder)).get(), 0);
}

std::optional<bool> TTaskRegistrar::Enabled(const std::string& folder_path, const std::string& name) {
  if (!service_) return std::nullopt;
  TComObject<ITaskFolder> folder;
  TComObject<IRegisteredTask> task;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (FAILED(service_->GetFolder(TBstr(Wide(folder_path)).get(), folder.put())) || !folder ||
      FAILED(folder->GetTask(TBstr(Wide(name)).get(), task.put())) || !task || FAILED(task->get_Enabled(&enabled))) {
    return std::nullopt;
  }
  return enabled != VARIANT_FALSE;
}

std::string TTaskRegistrar::Register(const std::string& folder_path, const TMemoryTask& task, bool hidden) {
  if (!service_) return "under Wine the Task Scheduler cannot be connected to";
  TComObject<ITaskFolder> folder;
  if (std::string why = MakeFolder(folder_path, folder); !why.empty()) return why;
  TComObject<ITaskDefinition> definition;
  HRESULT result = service_->NewTask(0, definition.put());
  if (FAILED(result)) return Failure("ITaskService::NewTask", result);
  TComObject<ITaskSettings> settings;
  if (SUCCEEDED(definition->get_Settings(settings.put()))) {
    settings->put_Enabled(task.enabled ? VARIANT_TRUE : VARIANT_FALSE);
    if (hidden) {
      result = settings->put_Hidden(VARIANT_TRUE);
      if (FAILED(result)) return Failure("ITaskSettings::put_Hidden", result);
    }
  }
  TComObject<ITriggerCollection> triggers;
  result = definition->get_Triggers(triggers.put());
  if (FAILED(result)) return Failure("ITaskDefinition::get_Triggers", result);
  for (const auto& [kind, switched_on] : task.triggers) {
    const TASK_TRIGGER_TYPE2 type = kind == TTaskTriggerKind::Logon  ? TASK_TRIGGER_LOGON
                                    : kind == TTaskTriggerKind::Boot ? TASK_TRIGGER_BOOT
                                    : kind == TTaskTriggerKind::Time ? TASK_TRIGGER_DAILY
                                                                     : TASK_TRIGGER_IDLE;
    TComObject<ITrigger> trigger;
    result = triggers->Create(type, trigger.put());
    if (result == E_NOTIMPL) {
      return "Wine's Task Scheduler makes no trigger of this kind (ITriggerCollection::Create answers E_NOTIMPL), "
             "and reads no trigger back from a registered task";
    }
    if (FAILED(result)) return Failure("ITriggerCollection::Create", result);
    if (type == TASK_TRIGGER_DAILY) trigger->put_StartBoundary(TBstr(L"2030-01-01T08:00:00").get());
    if (!switched_on) {
      result = trigger->put_Enabled(VARIANT_FALSE);
      if (FAILED(result)) return Failure("ITrigger::put_Enabled", result);
    }
  }
  TComObject<IActionCollection> actions;
  result = definition->get_Actions(actions.put());
  if (FAILED(result)) return Failure("ITaskDefinition::get_Actions", result);
  for (const TMemoryTaskAction& wanted : task.actions) {
    TComObject<IAction> action;
    result = actions->Create(wanted.exec ? TASK_ACTION_EXEC : TASK_ACTION_COM_HANDLER, action.put());
    if (FAILED(result)) return Failure("IActionCollection::Create", result);
    if (wanted.exec) {
      TComObject<IExecAction> exec;
      result = action->QueryInterface(IID_IExecAction, exec.put_void());
      if (FAILED(result)) return Failure("IExecAction", result);
      exec->put_Path(TBstr(Wide(wanted.path)).get());
      if (!wanted.arguments.empty()) exec->put_Arguments(TBstr(Wide(wanted.arguments)).get());
    } else {
      TComObject<IComHandlerAction> handler;
      result = action->QueryInterface(kIidComHandlerAction, handler.put_void());
      if (FAILED(result)) return Failure("IComHandlerAction", result);
      handler->put_ClassId(TBstr(L"{0f87369f-a4e5-4cfc-bd3e-73e6154572dd}").get());
    }
  }
  TComObject<IRegisteredTask> registered;
  result = folder->RegisterTaskDefinition(TBstr(Wide(task.name)).get(), definition.get(), TASK_CREATE_OR_UPDATE,
                                          Empty(), Empty(), TASK_LOGON_INTERACTIVE_TOKEN, Empty(), registered.put());
  if (FAILED(result)) return Failure("ITaskFolder::RegisterTaskDefinition", result);
  registered_.emplace_back(folder_path, task.name);
  return "";
}

std::string TTaskRegistrar::MakeFolder(const std::string& path) {
  // Checked here because the other overload uses service_ without looking.
  if (!service_) return "under Wine the Task Scheduler cannot be connected to";
  TComObject<ITaskFolder> made;
  return MakeFolder(path, made);
}

std::string TTaskRegistrar::MakeFolder(const std::string& path, TComObject<ITaskFolder>& folder) {
  TComObject<ITaskFolder> root;
  HRESULT result = service_->GetFolder(TBstr(L"\\").get(), root.put());
  if (FAILED(result)) return Failure("ITaskService::GetFolder", result);
  // Each folder on the way, from the top.
  for (std::size_t end = path.find('\\', 1);; end = path.find('\\', end + 1)) {
    // The search starts at 1 to pass over the leading backslash: "\A\B" gives "\A", then, with no
    // further backslash found, the whole path, and the loop ends.
    const std::string part = path.substr(0, end);
    // A folder already noted is not created again, which also keeps the list free of duplicates.
    if (std::find(folders_.begin(), folders_.end(), part) == folders_.end()) {
      TComObject<ITaskFolder> made;
      result = root->CreateFolder(TBstr(Wide(part)).get(), Empty(), made.put());
      // A folder that exists already is as good as one just made.
      if (FAILED(result) && result != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) {
        return Failure("ITaskFolder::CreateFolder", result);
      }
      folders_.push_back(part);
    }
    if (end == std::string::npos) break;
  }
  // Opens the last folder of the path for the caller, whether it was created now or earlier.
  result = service_->GetFolder(TBstr(Wide(path)).get(), folder.put());
  return FAILED(result) ? Failure("ITaskService::GetFolder", result) : "";
}
