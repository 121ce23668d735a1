#pragma once

#include "core/result.hpp"
#include "core/unique_fd.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrun::launch {

namespace fs = std::filesystem;

// A game outlives its launcher by design. So that the next launcher on the data folder still counts it as running,
// a launched game keeps a mark in its folder: a lock file of the player's own whose lock the runtime inherits held
// (and everything it starts with it), and in that file a record of the runtime's process, for a game that closes the
// descriptors it inherits. A pid alone proves nothing: the record holds the process's start time too, and the boot
// and pid numbering it was seen in.
class GameMark {
public:
    // The mark of the game whose folder (games/<id>) is given, made when missing; none when it cannot be opened
    // (a folder the player cannot write), and a game then starts without one.
    static std::optional<GameMark> open(const fs::path& game_folder);
    // The same for a mark that is already there: none otherwise.
    static std::optional<GameMark> open_existing(const fs::path& game_folder);

    // Whether a game still runs on the mark: something holds its lock, or the process of its record lives. Takes
    // the lock where it is free, so that the mark is this launcher's for a game to start; a lock that cannot be taken
    // for another reason than that one holds it tells nothing.
    bool game_runs();

    // The descriptor for the runtime to inherit.
    int fd() const { return m_fd.get(); }

    // Writes the record of a runtime just started (not reaped yet, so its id is still its own); a failure leaves
    // the lock alone to tell.
    void record(pid_t runtime, const fs::path& log);

    // The launch log that the record names; empty when there is none.
    fs::path recorded_log() const;

private:
    explicit GameMark(UniqueFd fd) : m_fd(std::move(fd)) {}

    UniqueFd m_fd;
};

} // namespace kestrun::launch
