// The file object used for the portable settings file, the language file and the
// self-removal script, and the process-wide completion code its failures feed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/win_handles.h"

// Completion codes of a run.
enum : int {
  kRunCloseFailed = 2,
  kRunOutOfMemory = 8,
  kRunReadAbandoned = 12,
};

// Report codes handed over with a file name.
enum : int {
  kReportOutOfMemory = 7,
  kReportCloseFailed = 10,
  kReportSeekFailed = 11,
  kReportWriteBeyond4GiB = 74,
};

// Thrown by RunStatus.MemoryError(); carries the completion code.
struct RunStatusError {
  int code;
};

// The completion code of the run so far. Nothing shows it or turns it into the exit
// code; the last report is kept so that it can be inspected.
struct RunStatusRecord {
  int code = 0;
  int lastReport = 0;
  std::wstring lastReportName;

  // Stores `newCode` unless a code of higher precedence is already set.
  void Set(int newCode);
  void Report(int reportCode, const std::wstring& fileName);
  [[noreturn]] void MemoryError();
};

extern RunStatusRecord RunStatus;

// Whether another process may write the file while it is open for reading.
enum class OtherWriters { Denied, Allowed };

// Where Seek counts from (FILE_BEGIN, FILE_CURRENT, FILE_END).
enum class SeekOrigin : DWORD { Begin = FILE_BEGIN, Current = FILE_CURRENT, End = FILE_END };

// True when a failed write of `size` bytes that ended at `position` crossed the 4 GiB
// mark of the file while the volume still had more than `size` bytes free: the volume
// cannot hold files that large.
bool WriteCrossedFourGiB(std::uint64_t position, std::uint64_t size, std::uint64_t freeSpace);

// The smaller size a failed read is repeated with, or none: devices and pipes refuse
// reads above 20,000 bytes, and a locked region refuses one above 32 KiB.
std::optional<std::uint32_t> ReducedReadSize(DWORD fileType, std::uint32_t size, DWORD error);

class DiskFile {
 public:
  DiskFile() = default;
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opens an existing file for reading (sequential scan).
  [[nodiscard]] virtual bool Open(const std::wstring& fileName, OtherWriters otherWriters);
  virtual bool Close();
  // Bytes read (0 at the end); 0 after a reported failure, -1 after an unreported one.
  virtual std::int32_t Read(void* buffer, std::uint32_t size);
  virtual void Seek(std::int64_t position, SeekOrigin origin);
  virtual std::int64_t Tell();
  [[nodiscard]] virtual bool IsOpen() const;
  virtual std::int64_t Length();

  // Creates or truncates a file for reading and writing.
  [[nodiscard]] bool Create(const std::wstring& fileName);
  [[nodiscard]] bool Write(const void* data, std::uint32_t size);

  // A writer that wants to keep a file whose writing failed clears this.
  bool deleteIfAbandoned = true;
  // Close, seek and read failures go to RunStatus; failed writes are checked for 4 GiB.
  bool reportErrors = true;

  [[nodiscard]] const std::wstring& Name() const { return name_; }

 private:
  bool RawRead(void* buffer, std::uint32_t size, DWORD& count);
  void CheckFailedWrite(std::uint32_t size);

  UniqueFileHandle handle_;
  bool createdHere_ = false;
  bool readFailed_ = false;
  std::wstring name_;
};
