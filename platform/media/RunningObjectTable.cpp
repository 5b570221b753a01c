/*
 * Lets objects be registered under a name and found again within the process. Monikers serve only
 * as carriers of text: the table stores each one's display name and compares strings, so two
 * separate monikers with equal names match. Register gives out the cookie that Revoke needs, and
 * the table holds a reference to the object in between. One lock guards the entries and the cookie
 * counter.
 */
#include "platform/media/RunningObjectTable.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/TaskMemory.h"

namespace platform {
namespace {

std::u16string DisplayName(IMoniker* moniker) {
  OLECHAR* name = nullptr;
  if (moniker == nullptr || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || name == nullptr)
    return u"";
  // The text is copied so that the moniker's task memory can be freed here.
  std::u16string text(name);
  CoTaskMemFree(name);
  return text;
}

class CItemMoniker final : public CUnknown, public IMoniker {
 public:
  explicit CItemMoniker(std::u16string name) : CUnknown(nullptr, nullptr), m_name(std::move(name)) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  // Each call allocates a new copy, which the caller frees with CoTaskMemFree.
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, OLECHAR** name) override {
    if (name == nullptr) return E_POINTER;
    *name = CoTaskMemCopyText(m_name);
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string m_name;
};

// Process-wide and never destroyed, like the class table.
class CRunningObjectTable final : public IRunningObjectTable {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IRunningObjectTable) {
      *out = static_cast<IRunningObjectTable*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // No count is kept, because the table lives as long as the process; unbalanced calls do not
  // matter.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
    if (object == nullptr || name == nullptr || cookie == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(m_lock);
    *cookie = m_nextCookie++;
    // Names need not be unique. A second object under the same name gets its own cookie, and
    // GetObject finds it only once the earlier entry is revoked.
    m_entries.push_back({*cookie, DisplayName(name), ComPtr<IUnknown>(object)});
    return S_OK;
  }

  HRESULT Revoke(DWORD cookie) override {
    // Declared before the guard and so destroyed after it. Dropping the last reference may run the
    // object's own code, which would block on m_lock if it called the table.
    ComPtr<IUnknown> released;  // released after the lock
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->cookie == cookie) {
        released = std::move(it->object);
        m_entries.erase(it);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }

  HRESULT IsRunning(IMoniker* name) override {
    ComPtr<IUnknown> found;
    // found releases the reference that GetObject adds, so the check leaves the object's count as
    // it was.
    return GetObject(name, found.Out()) == S_OK ? S_OK : S_FALSE;
  }

  HRESULT GetObject(IMoniker* name, IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const std::u16string wanted = DisplayName(name);
    // Held until the caller's reference is added, so a Revoke on another thread cannot drop the
    // last one in between.
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries) {
      if (entry.name == wanted) {
        *object = entry.object.Get();
        (*object)->AddRef();
        return S_OK;
      }
    }
    return MK_E_UNAVAILABLE;
  }

 private:
  struct Entry {
    DWORD cookie;
    std::u16string name;
    ComPtr<IUnknown> object;
  };

  std::mutex m_lock;
  std::vector<Entry> m_entries;
  DWORD m_nextCookie = 1;
};

}  // namespace

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** table) {
  if (table == nullptr) return E_POINTER;
  // The language runs this initialisation once, even when several threads make the first call
  // together.
  static CRunningObjectTable* running = new CRunningObjectTable;
  *table = running;
  return S_OK;
}

HRESULT CreateItemMoniker(const OLECHAR* delimiter, const OLECHAR* item, IMoniker** moniker) {
  if (item == nullptr || moniker == nullptr) return E_POINTER;
  // The delimiter becomes part of the name: "!" and "cam" give "!cam", which does not match "cam"
  // registered without one.
  std::u16string name = delimiter != nullptr ? delimiter : u"";
  name += item;
  return MakeComObject<CItemMoniker>(IID_IMoniker, reinterpret_cast<void**>(moniker), std::move(name));
}

}  // namespace platform
