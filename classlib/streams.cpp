/*
 * Provides byte streams over a file descriptor and over a growable heap block, plus a way to
 * replace a file by writing a temporary and renaming it over the target. TStream's Size,
 * ReadBuffer, WriteBuffer and CopyFrom are built on Read, Write and Seek alone, and they turn
 * short transfers into exceptions. The memory stream's loading and saving, and
 * WriteFileAtomically, go through these helpers. The try blocks route their failures through
 * RethrowAsClassLibraryError.
 */
#include "classlib/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// Measures the stream by seeking to its end and then back to where it was, so the position is the
// same afterwards.
std::int64_t TStream::Size() {
  const std::int64_t here = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

void TStream::SetSize(std::int64_t) {}

// Reads all of count or throws EReadError. On a short read the position has already moved and part
// of the buffer is filled. A count of 0 never calls Read.
void TStream::ReadBuffer(void* buffer, std::int64_t count) try {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
} catch (...) {
  RethrowAsClassLibraryError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) try {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(SWriteError);
} catch (...) {
  RethrowAsClassLibraryError();
}

// A count of 0 means the whole source: it is rewound and Size bytes are copied. Otherwise copying
// starts at the source's current position. The function returns the count asked for, and a short
// read or write throws with the earlier chunks already written.
std::int64_t TStream::CopyFrom(TStream* source, std::int64_t count) try {
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  const std::int64_t total = count;
  // The buffer holds at most 64 KiB, so 150000 bytes go over as 65536, 65536 and 18928. An empty
  // source copied whole allocates nothing and loops zero times.
  std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
  while (count > 0) {
    const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(chunk.size()));
    source->ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    count -= n;
  }
  return total;
} catch (...) {
  RethrowAsClassLibraryError();
}

// ---------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode) try : fileName_(fileName) {
  // Creation opens the file read-write, truncates it, and gives it mode 0666 less the umask; it
  // skips the directory check below.
  if ((mode & fmCreate) == fmCreate) {
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(Format(SFCreateError, {fileName}));
    return;
  }
  int flags = O_RDONLY;
  // Only the two low bits choose the access mode, and any other value in them opens the file
  // read-only. No other mode bits are used on this path.
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  struct stat st {};
  // A directory can be opened read-only but cannot be read. It is rejected here so that it
  // surfaces as an open error; a failing fstat is treated the same way.
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) throw EFOpenError(Format(SFOpenError, {fileName}));
} catch (...) {
  RethrowAsClassLibraryError();
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops until count bytes are read or the file ends, retrying after signals. Any other error stops
// the loop and returns the bytes read so far, which can be 0 but is never -1; ReadBuffer treats
// the short count as EReadError.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Mirrors Read: a write that makes no progress, or that fails other than by EINTR, stops with the
// short count.
std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(fd_, in + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Returns the new offset, or -1 from lseek when the seek fails. Any origin other than the first
// two seeks from the end.
std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  return ::lseek(fd_, offset, whence);
}

// ftruncate cuts the file or extends it with zeros. A position left past the new end is pulled
// back to it, so a later write leaves no gap.
void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_, size) != 0) throw EWriteError(SWriteError);
  if (Position() > size) SetPosition(size);
}

// WriteFileAtomically requires this to succeed before it renames, so the data reach storage before
// they replace the old file.
bool TFileStream::Flush() { return ::fsync(fd_) == 0; }

// ---------------------------------------------------------------- TMemoryStream

TMemoryStream::~TMemoryStream() { std::free(memory_); }

// Grows to at least half again the present capacity, rounded up to 8192. From 0, a request for 100
// gives 8192; from 8192, a request for 8200 gives max(8200, 12288), rounded to 16384. If realloc
// fails, the old block and capacity remain.
void TMemoryStream::Reserve(std::int64_t capacity) {
  if (capacity <= capacity_) return;
  // Past this the growth arithmetic below would overflow; no allocation that large succeeds.
  if (capacity > std::numeric_limits<std::int64_t>::max() / 2) throw EOutOfMemory(SOutOfMemory);
  std::int64_t grown = std::max<std::int64_t>(capacity, capacity_ + capacity_ / 2);
  grown = (grown + 8191) & ~std::int64_t{8191};
  void* p = std::realloc(memory_, static_cast<std::size_t>(grown));
  if (p == nullptr) throw EOutOfMemory(SOutOfMemory);
  memory_ = static_cast<unsigned char*>(p);
  capacity_ = grown;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  // Seek does not bound the position, so a position that is negative or at or past the end reads
  // nothing.
  if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
  const std::int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, memory_ + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  // A non-positive count, a negative position, or an end that would overflow writes nothing and
  // returns 0; WriteBuffer then raises EWriteError.
  if (count <= 0 || position_ < 0 || count > std::numeric_limits<std::int64_t>::max() - position_) return 0;
  const std::int64_t end = position_ + count;
  if (end > size_) {
    // If Reserve throws, the size and position are unchanged.
    Reserve(end);
    // A write after a seek past the end leaves a gap; it reads as zeros, never as old heap bytes.
    if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<std::size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(memory_ + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    // No bounds are checked here: Read, Write and SetSize cope with any position. An origin
    // outside the three cases leaves the position as it was.
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = size_ + offset; break;
  }
  return position_;
}

// A negative size counts as 0. Growth is zero-filled, shrinking keeps the capacity, and the
// position is clamped to the new end.
void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) size = 0;
  Reserve(size);
  if (size > size_) std::memset(memory_ + size_, 0, static_cast<std::size_t>(size - size_));
  size_ = size;
  if (position_ > size_) position_ = size_;
}

void TMemoryStream::Clear() {
  std::free(memory_);
  memory_ = nullptr;
  size_ = capacity_ = position_ = 0;
}

// Reads the whole source from its start. A short read throws after SetSize, leaving the new size
// with its content only partly replaced and the position where it was.
void TMemoryStream::LoadFromStream(TStream* stream) try {
  stream->SetPosition(0);
  const std::int64_t count = stream->Size();
  SetSize(count);
  if (count != 0) stream->ReadBuffer(memory_, count);
  position_ = 0;
} catch (...) {
  RethrowAsClassLibraryError();
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  // The file stream closes when this scope ends, also when loading throws.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

// Writes the whole content whatever the position is, and leaves the position unchanged.
void TMemoryStream::SaveToStream(TStream* stream) {
  if (size_ != 0) stream->WriteBuffer(memory_, size_);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  // Writing goes through a temporary, so a failure leaves any existing file as it was.
  WriteFileAtomically(fileName, [this](TStream* out) { SaveToStream(out); });
}

// ---------------------------------------------------------------- atomic writes

namespace {

// The file a name stands for once its symbolic links are followed (also when the last one
// names no file yet). Renaming over the link itself would leave its target as it was and
// put a plain file where the link stood.
std::string FollowLinks(std::string name) {
  // Follows at most 40 links, so a loop of links ends. A name that is not a link or does not exist
  // ends the walk, which is why a dangling link yields the path it points to.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // st_size is the length of the link text; when it is 0, PATH_MAX is used instead. The extra
    // byte lets a truncated readlink show up as a length equal to the buffer size.
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) break;
    const std::string link(target.data(), static_cast<std::size_t>(length));
    const std::size_t slash = name.rfind('/');
    // A relative target is taken from the link's own folder: "out/pic" pointing at "../data/pic"
    // becomes "out/../data/pic".
    name = link.front() == '/' || slash == std::string::npos ? link : name.substr(0, slash + 1) + link;
  }
  return name;
}

}  // namespace

// Follows links, creates a unique temporary in the target's folder so that the rename stays within
// one filesystem, lets write fill it, syncs it, copies permissions, and renames it over the
// target. The target is touched only by that final rename.
void WriteFileAtomically(const std::string& requestedName, const std::function<void(TStream*)>& write) try {
  const std::string fileName = FollowLinks(requestedName);
  const std::size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash);
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // The temporary name must fit where the target's fits: a long name gives only its start.
  std::string temp = folder + "/." + base.substr(0, NAME_MAX - 8) + ".XXXXXX";

  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  // mkstemp fills in the X's in place and creates the file. Its descriptor is closed here because
  // TFileStream reopens the file by name.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw EFCreateError(Format(SFCreateError, {requestedName}));
  ::close(fd);
  temp.assign(pattern.data());

  try {
    {
      // The inner scope closes the descriptor before the permissions are set and the rename
      // happens.
      TFileStream out(temp, fmCreate);
      write(&out);
      if (!out.Flush()) throw EWriteError(SWriteError);
    }
    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0) {
      ::chmod(temp.c_str(), st.st_mode & 07777);
    } else {
      // The umask can only be read by setting it, so it is set to 0 and restored at once.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::chmod(temp.c_str(), 0666 & ~mask);
    }
    // rename replaces the target in one step, so readers see either the old file or the complete
    // new one.
    if (std::rename(temp.c_str(), fileName.c_str()) != 0) {
      throw EFCreateError(Format(SFCreateError, {requestedName}));
    }
  } catch (...) {
    // Any failure, including an exception from write, removes the temporary before passing the
    // error on to the outer handler.
    std::remove(temp.c_str());
    throw;
  }
} catch (...) {
  RethrowAsClassLibraryError();
}
