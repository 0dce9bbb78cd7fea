#include "common/dialog_common.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/help.h"
#include "common/known_keys.h"
#include "common/language.h"
#include "common/text.h"

namespace {

// Keys are formatted into buffers of this many wide characters, as the language file's
// own key window is no longer.
constexpr std::size_t kKeyCapacity = 80;
// A control text or caption keeps at most 1,023 characters.
constexpr std::size_t kItemTextCapacity = 1024;
constexpr std::size_t kSizeTextCapacity = 512;
constexpr std::size_t kClassNameCapacity = 256;
// The child walk gives up after this many windows, whatever the dialog holds.
constexpr int kMaxChildWindows = 512;

std::string AnsiKey(const wchar_t* format, const wchar_t* dialogName, const wchar_t* itemName = L"") {
  std::array<wchar_t, kKeyCapacity> wideKey{};
  FormatToBuffer(wideKey.data(), wideKey.size(), format, dialogName, itemName);
  std::string key;
  WideToAnsi(std::wstring(wideKey.data()), key);
  return key;
}

// Every size in the translation counts both edges, as the rectangles' right minus left
// plus one.
int Extent(LONG low, LONG high) { return static_cast<int>(high - low + 1); }

// A size or position scaled by a percentage; 64-bit in between so that no product
// overflows, truncated toward zero like every division here.
int Scale(int value, int percent) { return static_cast<int>(static_cast<std::int64_t>(value) * percent / 100); }

// The dialog's outer rectangle and what its frame takes from it.
struct DialogMeasure {
  RECT window{};
  int windowWidth = 0;
  int windowHeight = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  int frameWidth = 0;
  int frameHeight = 0;
};

DialogMeasure MeasureDialog(HWND dialog) {
  DialogMeasure measure;
  RECT client{};
  GetWindowRect(dialog, &measure.window);
  GetClientRect(dialog, &client);
  measure.windowWidth = Extent(measure.window.left, measure.window.right);
  measure.windowHeight = Extent(measure.window.top, measure.window.bottom);
  measure.clientWidth = static_cast<int>(client.right);
  measure.clientHeight = static_cast<int>(client.bottom);
  measure.frameWidth = measure.windowWidth - measure.clientWidth;
  measure.frameHeight = measure.windowHeight - measure.clientHeight;
  return measure;
}

void SetControlTexts(HWND dialog, const wchar_t* dialogName) {
  const std::string prefix = AnsiKey(L"$%s:", dialogName);
  std::array<wchar_t, kItemTextCapacity> text{};
  for (const KnownKey& row : KnownKeys()) {
    if (row.id == 0 || std::strncmp(row.key, prefix.c_str(), prefix.size()) != 0) continue;
    if (FindLanguageText(row.key, text.data(), text.size()))
      SetDlgItemTextW(dialog, static_cast<int>(row.id), text.data());
  }
}

// Grows or shrinks the dialog's client area; a centred dialog keeps its centre (never
// leaving the screen at the top or left), any other keeps its top-left corner.
void ResizeDialog(HWND dialog, const DialogMeasure& measure, SizePercent size) {
  const int newWidth = Scale(measure.clientWidth, size.width) + measure.frameWidth;
  const int newHeight = Scale(measure.clientHeight, size.height) + measure.frameHeight;
  int x = static_cast<int>(measure.window.left) + (measure.windowWidth - newWidth) / 2;
  int y = static_cast<int>(measure.window.top) + (measure.windowHeight - newHeight) / 2;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  UINT flags = SWP_NOZORDER | SWP_NOOWNERZORDER;
  if ((GetWindowLongW(dialog, GWL_STYLE) & DS_CENTER) == 0) flags |= SWP_NOMOVE;
  SetWindowPos(dialog, nullptr, x, y, newWidth, newHeight, flags);
}

bool HasDropDownList(HWND control) {
  std::array<wchar_t, kClassNameCapacity> className{};
  if (GetClassNameW(control, className.data(), static_cast<int>(className.size())) == 0) return false;
  if (CompareNoCase(className.data(), L"COMBOBOX") != 0) return false;
  return (GetWindowLongW(control, GWL_STYLE) & 3) != CBS_SIMPLE;
}

// Moves and sizes one control in proportion, relative to the dialog's new rectangle.
void ScaleChild(HWND child, const RECT& dialogWindow, int frameWidth, int topFrame, SizePercent size) {
  RECT r{};
  GetWindowRect(child, &r);
  const int x = Scale(static_cast<int>(r.left) - frameWidth / 2 - static_cast<int>(dialogWindow.left), size.width);
  const int y = Scale(static_cast<int>(r.top - dialogWindow.top) - topFrame, size.height);
  const int width = Scale(Extent(r.left, r.right), size.width);
  int height = Scale(Extent(r.top, r.bottom), size.height);
  // A drop-down combo box's height includes its list: without it the list would
  // shrink to nothing.
  if (HasDropDownList(child)) {
    RECT dropped{};
    SendMessageW(child, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    height += Scale(Extent(dropped.top, dropped.bottom), size.height);
  }
  SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOOWNERZORDER);
}

void ScaleChildren(HWND dialog, const DialogMeasure& before, SizePercent size) {
  RECT window{};
  GetWindowRect(dialog, &window);
  const int topFrame = before.frameHeight - GetSystemMetrics(SM_CYDLGFRAME);
  const HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int count = 0; child != nullptr && count < kMaxChildWindows; ++count) {
    ScaleChild(child, window, before.frameWidth, topFrame, size);
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace

bool FindDialogText(const wchar_t* dialogName, const wchar_t* itemName, wchar_t* out, std::size_t capacity) {
  const std::string key = AnsiKey(L"$%s:%s", dialogName, itemName);
  return FindLanguageText(key.c_str(), out, capacity);
}

std::optional<SizePercent> ReadDialogSize(const wchar_t* dialogName) {
  std::array<wchar_t, kSizeTextCapacity> value{};
  if (!FindDialogText(dialogName, L"SIZE", value.data(), value.size())) return std::nullopt;
  const std::wstring text = value.data();
  const std::size_t asterisk = text.find(L'*');
  if (asterisk == std::wstring::npos) return std::nullopt;
  const SizePercent size{static_cast<int>(TextToInt(text.substr(0, asterisk))),
                         static_cast<int>(TextToInt(text.substr(asterisk + 1)))};
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  if (size.width == 100 && size.height == 100) return std::nullopt;
  return size;
}

void TranslateDialog(HWND dialog, const wchar_t* dialogName) {
  SetControlTexts(dialog, dialogName);
  const DialogMeasure before = MeasureDialog(dialog);
  const std::optional<SizePercent> size = ReadDialogSize(dialogName);
  if (size) ResizeDialog(dialog, before, *size);
  std::array<wchar_t, kItemTextCapacity> caption{};
  if (FindDialogText(dialogName, L"CAPTION", caption.data(), caption.size())) SetWindowTextW(dialog, caption.data());
  if (size) ScaleChildren(dialog, before, *size);
}

bool CommonDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/, const wchar_t* dialogName,
                         const wchar_t* helpTopic) {
  switch (message) {
    case WM_SETFONT:  // sent while the dialog is created, before any text is set
      ApplyRtlLayout(dialog);
      return false;
    case WM_HELP:
      if (helpTopic != nullptr) ShowHelpTopic(helpTopic);
      return true;
    case WM_INITDIALOG:
      // The dialog's own initialisation follows and may overwrite translated texts.
      TranslateDialog(dialog, dialogName);
      return false;
    case WM_COMMAND:
      // The dialog still sees the Help button's command.
      if (LOWORD(wParam) == IDHELP && helpTopic != nullptr) ShowHelpTopic(helpTopic);
      return false;
    default: return false;
  }
}

void ApplyRtlLayout(HWND window) {
  if (!IsRightToLeft()) return;
  SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
}

void KeepLeftToRightReading(HWND window) {
  if (!IsRightToLeft()) return;
  // A control inherits the mirrored layout of its dialog, and a mirrored edit box reads
  // right to left as well: both go.
  const LONG style = GetWindowLongW(window, GWL_EXSTYLE);
  SetWindowLongW(window, GWL_EXSTYLE, style & ~(WS_EX_RTLREADING | WS_EX_LAYOUTRTL));
  InvalidateRect(window, nullptr, TRUE);
}

int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style) {
  if (IsRightToLeft()) style |= MB_RIGHT | MB_RTLREADING;
  return MessageBoxW(owner, text, caption, style);
}

HMODULE DialogTemplateModule(const wchar_t* templateName) {
  if (FindResourceW(ResourceModule(), templateName, RT_DIALOG) != nullptr) return ResourceModule();
  return ProgramModule();
}

void EnableDlgItem(HWND dialog, int id, ItemState state) {
  EnableWindow(GetDlgItem(dialog, id), state == ItemState::Enabled);
}

void HideDlgItem(HWND dialog, int id) { ShowWindow(GetDlgItem(dialog, id), SW_HIDE); }

void SetDlgItemString(HWND dialog, int id, const std::wstring& text) { SetDlgItemTextW(dialog, id, text.c_str()); }

int DialogFontHeightForDpi(int dpi) { return -12 * dpi / 96; }

int DialogFontHeight() {
  static const int screenDpi = [] {
    int dpi = 0;
    if (HDC screen = GetDC(nullptr)) {
      dpi = GetDeviceCaps(screen, LOGPIXELSY);
      ReleaseDC(nullptr, screen);
    }
    return dpi;
  }();
  return DialogFontHeightForDpi(screenDpi);
}
