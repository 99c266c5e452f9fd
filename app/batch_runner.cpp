#include "app/batch_runner.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <variant>

#include <tbb/task_group.h>

#include "app/corner_job.h"
#include "app/extraction.h"
#include "app/texture_files.h"
#include "app/file_digest.h"

namespace texcut {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// A picture cut many times is hashed once while it stays the same file.
class HashCache {
 public:
  std::optional<std::string> Get(const std::string& path, std::string* error) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    const auto size = ec ? 0 : fs::file_size(path, ec);
    const std::string key = fs::absolute(path, ec).lexically_normal().string();
    {
      std::lock_guard lock(mutex_);
      if (auto it = known_.find(key); it != known_.end() && !ec && it->second.time == time &&
                                      it->second.size == size) {
        return it->second.sha256;
      }
    }
    auto sum = Sha256OfFile(path, error);
    if (sum && !ec) {
      std::lock_guard lock(mutex_);
      known_[key] = {time, size, *sum};
    }
    return sum;
  }

 private:
  struct Known {
    fs::file_time_type time;
    std::uintmax_t size;
    std::string sha256;
  };
  std::mutex mutex_;
  std::map<std::string, Known> known_;
};

std::uint64_t Pixels(std::int64_t width, std::int64_t height) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)) *
         static_cast<std::uint64_t>(std::max<std::int64_t>(height, 0));
}

}  // namespace

std::uint64_t ReckonCutMemory(const CornerFile& cut) {
  std::uint64_t bytes = 8 * kMiB;  // decoders' and writers' own state
  if (const auto picture = ReadPictureSize(cut.picture.path)) {
    // A picture turned upright or converted to sRGB has a copy beside it.
    const bool copied = cut.photo.orient || cut.photo.convert_colour;
    bytes += (copied ? 8 : 4) * Pixels(picture->width, picture->height);
  }
  const SizeRequest& s = cut.size;
  const std::int64_t side = std::max({s.width.value_or(0), s.height.value_or(0), s.longer.value_or(0)});
  // Without both sides the other follows from the aspect: at most the side given.
  const std::uint64_t output = s.width && s.height ? Pixels(*s.width, *s.height) : Pixels(side, side);
  bytes += 2 * 4 * output;
  // The cut in linear light (three float planes) and the steps' own planes
  // beside it; the maps and the blurs they are made through as much again.
  if (cut.finish.any() || cut.maps.any()) bytes += 48 * output;
  if (cut.maps.any_map()) bytes += 48 * output;
  if (cut.mapping == CutMapping::kClassic) {
    // The largest texture, the display surface and the result sprite.
    bytes += 4 * Pixels(kMaxTextureSize, kMaxTextureSize) + 2 * 4 * output;
  }
  return bytes;
}

bool FileUpToDate(const BatchEntry& entry, const std::string& path) {
  std::error_code ec;
  // Only a file made by a cut can be up to date: a folder of that name is
  // not one, and its cut is to fail saying so.
  if (!fs::is_regular_file(path, ec)) return false;
  const auto made = fs::last_write_time(path, ec);
  if (ec) return false;
  const auto picture = fs::last_write_time(entry.cut->picture.path, ec);
  if (ec || !(made > picture)) return false;
  return !entry.written || made > *entry.written;
}

bool OutputUpToDate(const BatchEntry& entry) {
  if (!entry.cut) return false;
  if (!entry.cut->maps.any()) return FileUpToDate(entry, entry.cut->output);
  // A cut with maps is up to date only when every file of its set is.
  const auto planned = PlanTextureFiles(entry.cut->output, entry.cut->maps);
  const auto* files = std::get_if<std::vector<PlannedFile>>(&planned);
  if (files == nullptr) return false;
  for (const PlannedFile& f : *files) {
    if (!FileUpToDate(entry, f.path)) return false;
  }
  return true;
}

void BatchRunner::Run(std::vector<ShardEntry> jobs, const Report& report) {
  HashCache hashes;

  // Jobs in a row on one picture go to one worker as a unit, which decodes
  // the picture once per scale for all of them; units stay small enough to
  // keep every worker busy. A worker that finds no unit left takes jobs one
  // at a time from the unit with the most left (decoding its picture once
  // more), so that the batch does not end on one worker alone.
  struct Unit {
    std::size_t begin, end;
    std::atomic<std::size_t> next{0};  // the next job to take, begin to end
    Unit(std::size_t b, std::size_t e) : begin(b), end(e), next(b) {}
    std::size_t left() const {
      const std::size_t n = next.load(std::memory_order_relaxed);
      return n < end ? end - n : 0;
    }
  };
  const int count = std::max(1, std::min<int>(settings_.jobs, static_cast<int>(jobs.size())));
  const std::size_t most = std::max<std::size_t>(4, jobs.size() / (2 * count));
  const auto picture = [&](std::size_t i) -> const std::string* {
    const auto& cut = jobs[i].entry.cut;
    return cut && jobs[i].entry.error.empty() ? &cut->picture.path : nullptr;
  };
  std::vector<std::unique_ptr<Unit>> units;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!units.empty() && i - units.back()->begin < most && picture(i) && picture(i - 1) &&
        *picture(i) == *picture(i - 1)) {
      units.back()->end = i + 1;
    } else {
      units.push_back(std::make_unique<Unit>(i, i + 1));
    }
  }

  std::mutex mutex;
  std::condition_variable memory_freed;
  std::size_t next = 0;
  // Memory is granted in the order the units ask for it, so that a large
  // picture is not passed over forever by smaller ones.
  std::size_t tickets = 0, granted = 0;
  std::uint64_t held = 0;
  std::mutex reporting;

  // Holds `need` bytes of the budget; false when the batch stopped instead.
  const auto reserve = [&](std::uint64_t need) {
    {
      std::unique_lock lock(mutex);
      const std::size_t ticket = tickets++;
      // Stop() cannot reach this wait, so it looks now and then.
      while (!stop_ && !(granted == ticket && (held == 0 || settings_.memory_budget == 0 ||
                                               held + need <= settings_.memory_budget))) {
        memory_freed.wait_for(lock, std::chrono::milliseconds(100));
      }
      ++granted;
      if (!stop_) held += need;
    }
    memory_freed.notify_all();
    return !stop_;
  };
  const auto release = [&](std::uint64_t need) {
    {
      std::lock_guard lock(mutex);
      held -= need;
    }
    memory_freed.notify_all();
  };

  // The next unit to start, or when none is left, one with two jobs or more
  // still to take; nullptr when there is nothing left to do.
  const auto take_unit = [&]() -> Unit* {
    std::lock_guard lock(mutex);
    if (stop_) return nullptr;
    if (next < units.size()) return units[next++].get();
    Unit* most_left = nullptr;
    for (const auto& u : units) {
      if (u->left() >= 2 && (most_left == nullptr || u->left() > most_left->left())) {
        most_left = u.get();
      }
    }
    return most_left;
  };

  const auto worker = [&] {
    while (Unit* taken = take_unit()) {
      Unit& unit = *taken;
      DecodedPictures decoded;
      CutOptions options;
      options.strict = settings_.strict;
      options.helper_threads = false;
      options.decoded = &decoded;
      options.stop = StopRequest(&stop_);
      options.hasher = [&](const std::string& path, std::string* error) {
        return hashes.Get(path, error);
      };
      // The unit's largest cut, and the picture at the other scales its
      // cuts may keep (a quarter, a sixteenth, ...: a third more at most).
      std::uint64_t need = 0, reserved = 0;
      for (std::size_t i = unit.begin; i < unit.end; ++i) {
        if (picture(i)) need = std::max(need, ReckonCutMemory(*jobs[i].entry.cut));
      }
      need += need / 3;
      for (std::size_t i; !stop_ && (i = unit.next.fetch_add(1)) < unit.end;) {
        const BatchEntry& entry = jobs[i].entry;
        JobReport r;
        r.position = jobs[i].position;
        r.source = entry.source;
        if (entry.cut) {
          r.input = entry.cut->picture.path;
          r.output = entry.cut->output;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!entry.error.empty()) {
          r.state = JobState::kFailed;
          r.error = entry.error;
        } else if (!settings_.force && OutputUpToDate(entry)) {
          r.state = JobState::kSkipped;
        } else {
          if (reserved == 0) {
            if (!reserve(need)) break;
            reserved = need;
          }
          CutResult cut;
          try {
            cut = RunCornerFile(*entry.cut, options);
          } catch (const std::bad_alloc&) {
            // One cut short of memory fails; the batch goes on.
            cut.status = CutStatus::kNoMemory;
            cut.message = "not enough memory for '" + entry.cut->picture.path + "'";
          }
          // Ended by Stop(): nothing was written, and it counts as not run.
          if (cut.status == CutStatus::kStopped) break;
          r.memory_bytes = reserved;
          r.warnings = cut.warnings;
          if (cut.status != CutStatus::kOk) {
            r.state = JobState::kFailed;
            r.error = cut.message;
          }
        }
        r.milliseconds = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start).count();
        std::lock_guard lock(reporting);
        report(r);
      }
      if (reserved != 0) release(reserved);
    }
  };

  // The cuts are tasks of the process's pool, `count` at most at once (as
  // many as it has threads, when fewer): a cut's own loops take the workers
  // the other cuts leave idle, as at the end of a batch, and no thread is
  // added for them. This thread works too while it waits.
  tbb::task_group cuts;
  for (int i = 0; i < count; ++i) cuts.run(worker);
  cuts.wait();
}

}  // namespace texcut
