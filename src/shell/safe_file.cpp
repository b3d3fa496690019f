/*
 * Writes user files through an exclusively created temporary beside the target, flushed to disk
 * and then renamed over it, and probes targets and folders the same way. TemporaryFile owns the
 * descriptor and the temporary name; its destructor closes and deletes the file unless MoveTo
 * succeeded, so every early return in the public functions cleans up. The input and folder
 * refusals run before any file is created.
 */
#include "shell/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "shell/file_names.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace korvex::shell {

namespace {

namespace fs = std::filesystem;

// Distinct temporary names; a name taken by anything (a file, a planted link) is skipped.
constexpr int kTemporaryNameTries = 64;

std::string Named(const fs::path& path) {
  return Utf8FromPath(path);
}

std::string SystemReason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

fs::path FolderOf(const fs::path& target) {
  // A bare name like "r.json" has an empty parent; "." keeps the folder checks and the temporary
  // in the current directory.
  const fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// An open temporary file: its name and descriptor, removed again unless kept.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    Close();
    if (!path_.empty() && !kept_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }

  // Creates a new file beside `target`; false with errno's value in `error` otherwise.
  bool Create(const fs::path& target, int& error) {
    std::random_device entropy;
    std::uniform_int_distribution<unsigned> draw(0, 0xFFFFFF);
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      char suffix[16];
      // Six hex digits from the draw give a dot-prefixed name such as ".r.json.1A2B3C.tmp" beside
      // the target.
      std::snprintf(suffix, sizeof suffix, ".%06X.tmp", draw(entropy));
      const fs::path candidate = FolderOf(target) / ("." + Named(target.filename()) + suffix);
      fd_ = OpenExclusive(candidate);
      if (fd_ >= 0) {
        path_ = candidate;
        return true;
      }
      // Only a taken name is worth another draw; any other errno ends the tries and is reported.
      if (errno != EEXIST) break;
    }
    error = errno;
    return false;
  }

  // Writes everything and makes it durable; false with errno's value in `error` otherwise.
  bool WriteAll(std::span<const std::uint8_t> bytes, int& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // At most 1 MiB per call, so the count fits the unsigned parameter of _write.
      const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1 << 20);
#ifdef _WIN32
      const int written = _write(fd_, bytes.data() + done, static_cast<unsigned>(chunk));
#else
      const ssize_t written = ::write(fd_, bytes.data() + done, chunk);
#endif
      if (written < 0 && errno == EINTR) continue;
      // A call that writes nothing would loop for ever; it is reported as a full disk.
      if (written <= 0) {
        error = written < 0 ? errno : ENOSPC;
        return false;
      }
      done += static_cast<std::size_t>(written);
    }
#ifdef _WIN32
    // The bytes must reach the disk before the rename, so the target is never replaced by data
    // still only in the cache.
    const bool durable = _commit(fd_) == 0;
#else
    const bool durable = ::fsync(fd_) == 0;
#endif
    if (!durable) {
      error = errno;
      return false;
    }
    // A failed close can also lose written data, so its error counts too.
    return Close(error);
  }

  // Renames the file to `target`, replacing it; false with the reason in `error` otherwise.
  bool MoveTo(const fs::path& target, std::error_code& error) {
    fs::rename(path_, target, error);
    // Only a successful rename keeps the file; after a failure the destructor removes the
    // temporary.
    kept_ = !error;
    return kept_;
  }

  const fs::path& Path() const {
    return path_;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;

  static int OpenExclusive(const fs::path& path) {
#ifdef _WIN32
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    // O_EXCL fails with EEXIST on any existing name and O_NOFOLLOW refuses a symbolic link, so
    // nothing already there is opened.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
#endif
  }

  bool Close(int& error) {
    if (fd_ < 0) return true;
#ifdef _WIN32
    const bool closed = _close(fd_) == 0;
#else
    const bool closed = ::close(fd_) == 0;
#endif
    // The descriptor is dropped even when close fails, so the destructor never closes it twice.
    fd_ = -1;
    if (!closed) error = errno;
    return closed;
  }
  void Close() {
    int ignored = 0;
    Close(ignored);
  }
};

bool RefusedAsInput(const fs::path& target, std::span<const fs::path> inputs, std::string& error) {
  for (const fs::path& input : inputs) {
    // SameFile is false for a target that does not exist yet, so a new file is never refused here.
    if (!SameFile(target, input)) continue;
    error = Named(target) + " is the input file " + Named(input) +
            "; name another file to write, so that the input is kept";
    return true;
  }
  return false;
}

bool RefusedAsFolder(const fs::path& target, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(target, ec)) return false;
  error = Named(target) + " is a folder; name a file to write";
  return true;
}

}  // namespace

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // A missing name makes equivalent report an error, which counts as different files.
  return fs::equivalent(a, b, ec) && !ec;
}

bool WriteFileReplacing(const fs::path& target, std::span<const std::uint8_t> bytes,
                        std::string& error, std::span<const fs::path> inputs) {
  if (RefusedAsInput(target, inputs, error) || RefusedAsFolder(target, error)) return false;
  TemporaryFile temporary;
  int reason = 0;
  if (!temporary.Create(target, reason)) {
    error = "cannot write " + Named(target) + ": " + SystemReason(reason);
    return false;
  }
  // Each failed step returns while the temporary's destructor deletes what was written.
  if (!temporary.WriteAll(bytes, reason)) {
    error = "cannot write " + Named(target) + ": " + SystemReason(reason);
    return false;
  }
  std::error_code renamed;
  if (!temporary.MoveTo(target, renamed)) {
    error = "cannot write " + Named(target) + ": " + renamed.message();
    return false;
  }
  return true;
}

bool WriteFileReplacing(const fs::path& target, std::string_view text, std::string& error,
                        std::span<const fs::path> inputs) {
  return WriteFileReplacing(
      target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error,
      inputs);
}

bool CheckFileTarget(const fs::path& target, std::string& error, std::span<const fs::path> inputs) {
  if (RefusedAsInput(target, inputs, error) || RefusedAsFolder(target, error)) return false;
  std::error_code ec;
  // Checked on its own so the message names the missing folder rather than only the system's
  // reason.
  if (!fs::is_directory(FolderOf(target), ec)) {
    error = "cannot write " + Named(target) + ": the folder " + Named(FolderOf(target)) +
            " does not exist";
    return false;
  }
  // The probe file is removed when it leaves scope, so the check leaves nothing behind.
  TemporaryFile probe;
  int reason = 0;
  if (!probe.Create(target, reason)) {
    error = "cannot write " + Named(target) + ": " + SystemReason(reason);
    return false;
  }
  return true;
}

bool PrepareWritableFolder(const fs::path& folder, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    // With no error code left the path exists but is no folder.
    error = "cannot create the folder " + Named(folder) + ": " +
            (ec ? ec.message() : std::string("a file of that name is in the way"));
    return false;
  }
  TemporaryFile probe;
  int reason = 0;
  // The probe's temporary is named after "write-test" inside the folder and removed on return.
  if (!probe.Create(folder / "write-test", reason)) {
    error = "cannot write into the folder " + Named(folder) + ": " + SystemReason(reason);
    return false;
  }
  return true;
}

}  // namespace korvex::shell
