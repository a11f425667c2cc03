#pragma once
// The process starter of the replay hand-over on Qt: a new, detached process with the program and
// its arguments as a list (no shell), in the given working folder.

#include "exports/player_handover.hpp"

namespace zorvik {

class QtProcessStarter : public ProcessStarter {
public:
    // Throws std::runtime_error with Qt's message when the program cannot be started.
    void start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& working_dir) override;
};

}  // namespace zorvik
