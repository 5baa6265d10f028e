/*
 * Keeps one handle per clipboard format in an in-process table and owns each one. Setting a format
 * again or clearing the table frees the old handle, through DeleteObject for palettes and
 * GlobalFree for everything else. Open and Close only count nesting and gate nothing.
 */
#include "classlib/clipboard.h"

namespace {

void FreeHandle(WORD format, HANDLE handle) {
  if (format == CF_PALETTE) {
    DeleteObject(handle);
  } else {
    GlobalFree(handle);
  }
}

}  // namespace

TClipboard::~TClipboard() { Clear(); }

void TClipboard::Open() { ++openCount_; }

void TClipboard::Close() {
  if (openCount_ > 0) --openCount_;
}

HANDLE TClipboard::GetAsHandle(WORD format) const {
  auto it = data_.find(format);
  return it == data_.end() ? 0 : it->second;
}

void TClipboard::SetAsHandle(WORD format, HANDLE value) try {
  auto it = data_.find(format);
  if (it != data_.end()) {
    // Setting the handle already stored is a no-op, so the caller's handle is not freed out from
    // under it.
    if (it->second == value) return;
    FreeHandle(format, it->second);
    data_.erase(it);
  }
  // A zero handle only removes the format; HasFormat then reports false.
  if (value != 0) data_[format] = value;
} catch (...) {
  RethrowAsClassLibraryError();
}

bool TClipboard::HasFormat(WORD format) const { return data_.count(format) != 0; }

void TClipboard::Clear() {
  for (const auto& [format, handle] : data_) FreeHandle(format, handle);
  data_.clear();
}

TClipboard* Clipboard() {
  // Never destroyed: the handle tables it would free may already be gone at exit.
  static TClipboard* clipboard = new TClipboard;
  return clipboard;
}
