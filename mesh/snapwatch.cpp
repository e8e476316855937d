#include <orv/mesh/snapwatch.h>

#include <orv/core/memory.h>
#include <orv/core/refptr.h>

#include <cstddef>

namespace orv {

namespace {

// The watcher keeps its two records by value with a flag each: replacing one can never fail,
// which matters because the texture record calls OnResample and OnCrop after it has already
// replaced its image.
class SnapSizeWatcher final : public TxtInfoAgg {
 public:
  static void* operator new(size_t bytes) { return malloc_chk(static_cast<int>(bytes)); }
  static void operator delete(void* p) noexcept { free_chk(p); }

  int AddRef() override { return ++m_count; }
  int Release() override {
    int const n = --m_count;
    if (n == 0) delete this;
    return n;
  }
  void Clone(TxtInfo* /*src*/, TxtInfo* dst, TxtInfoCloneFlags /*flags*/) override {
    GetOrCreate(dst)->ClearRecords();
  }
  void SnapChanged(TxtInfo*) override {}
  void FlushRendererInfo(TxtInfo*) override {}
  void OnTxtDestroy(TxtInfo*) noexcept override {}
  void AddMemUsage(double& used, double& allocated, double& buffers) const override {
    if (m_hasResample)
      used += sizeof(ResampleSnapInfo), allocated += sizeof(ResampleSnapInfo), ++buffers;
    if (m_hasCrop) used += sizeof(CropSnapInfo), allocated += sizeof(CropSnapInfo), ++buffers;
  }
  void OnResample(TxtInfo*, IPoint const& oldSize, IPoint const& newSize) override {
    m_resample = ResampleSnapInfo{oldSize, newSize};
    m_hasResample = true;
  }
  void OnCrop(TxtInfo*, IPoint const& oldSize, IPoint const& lo, IPoint const& hi) override {
    m_crop = CropSnapInfo{oldSize, lo, hi};
    m_hasCrop = true;
  }

  // True when the watcher had neither record.
  bool ClearRecords() {
    bool const had = m_hasResample || m_hasCrop;
    m_hasResample = m_hasCrop = false;
    return !had;
  }
  ResampleSnapInfo const* Resample() const { return m_hasResample ? &m_resample : nullptr; }
  CropSnapInfo const* Crop() const { return m_hasCrop ? &m_crop : nullptr; }

  // The aggregate id of the watcher class, taken on first use.
  static int Id() {
    static int const id = TxtInfo::RegisterAgg();
    return id;
  }
  static SnapSizeWatcher* Of(TxtInfo const* t) {
    return t ? static_cast<SnapSizeWatcher*>(t->GetAgg(Id())) : nullptr;
  }
  // t's watcher, attached first when there is none.
  static SnapSizeWatcher* GetOrCreate(TxtInfo* t) {
    if (SnapSizeWatcher* w = Of(t)) return w;
    refptr<SnapSizeWatcher> const w = new SnapSizeWatcher;  // released again if SetAgg throws
    t->SetAgg(Id(), w.Get());
    return w.Get();
  }

 private:
  ~SnapSizeWatcher() override = default;

  int m_count = 0;
  bool m_hasResample = false;
  bool m_hasCrop = false;
  ResampleSnapInfo m_resample{};
  CropSnapInfo m_crop{};
};

}  // namespace

bool InstallSnapSizeWatcher(TxtInfo* t) {
  if (!t) return false;
  return SnapSizeWatcher::GetOrCreate(t)->ClearRecords();
}

bool RemoveSnapSizeWatcher(TxtInfo* t) {
  if (!SnapSizeWatcher::Of(t)) return false;
  t->SetAgg(SnapSizeWatcher::Id(), nullptr);
  return true;
}

bool HasSnapSizeWatcher(TxtInfo const* t) { return SnapSizeWatcher::Of(t) != nullptr; }

ResampleSnapInfo const* GetResampleSnapInfo(TxtInfo const* t) {
  SnapSizeWatcher const* w = SnapSizeWatcher::Of(t);
  return w ? w->Resample() : nullptr;
}

CropSnapInfo const* GetCropSnapInfo(TxtInfo const* t) {
  SnapSizeWatcher const* w = SnapSizeWatcher::Of(t);
  return w ? w->Crop() : nullptr;
}

}  // namespace orv
