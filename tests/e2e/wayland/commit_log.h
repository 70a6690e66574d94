#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace wireglobe::e2e {

// What libwayland's WAYLAND_DEBUG log says the saver asked of the
// compositor: each commit of each surface with the buffer and the damage
// that went with it, whether that buffer had been given back, and the frame
// callbacks asked for and come.
struct Commit {
    std::string surface;
    std::string buffer;  // "" when none was attached
    int attaches = 0;
    int damages = 0;
    int left = 0, top = 0, width = 0, height = 0;  // the last damage
    bool buffer_was_free = true;
    int frame_requests = 0;
    // The callback asked for with the surface's commit before this one came first.
    bool callback_before_came = true;
    double at_ms = 0;  // libwayland's clock, which wraps every 71 minutes
};

inline std::vector<Commit> commits_in(const std::string& log) {
    std::vector<Commit> commits;
    std::map<std::string, Commit> pending;       // by surface
    std::set<std::string> held;                  // buffers attached and not released since
    std::map<std::string, std::string> asked;    // callback asked for with the commit to come, by surface
    std::map<std::string, std::string> awaited;  // callback asked for with the last commit, by surface
    std::set<std::string> came;                  // callbacks done
    std::istringstream lines(log);
    std::string line;
    char surface[64];
    char buffer[64];
    char callback[64];
    int left = 0, top = 0, width = 0, height = 0;
    unsigned whole_ms = 0, micro = 0;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("] ");
        if (at == std::string::npos) continue;
        const char* text = line.c_str() + at + 2;
        const bool timed = std::sscanf(line.c_str(), "[%u.%u]", &whole_ms, &micro) == 2;
        const double at_ms = timed ? whole_ms + micro / 1000.0 : 0;
        if (std::sscanf(text, " -> wl_surface@%63[0-9].frame(new id wl_callback@%63[0-9]", surface, callback) == 2) {
            Commit& commit = pending[surface];
            // Told now: the new callback may take the number of the one before.
            if (const auto before = awaited.find(surface); before != awaited.end() && commit.frame_requests == 0)
                commit.callback_before_came = came.count(before->second) != 0;
            ++commit.frame_requests;
            asked[surface] = callback;
            came.erase(callback);
        } else if (std::sscanf(text, "wl_callback@%63[0-9].done(", callback) == 1) {
            came.insert(callback);
        } else if (std::sscanf(text, " -> wl_surface@%63[0-9].attach(wl_buffer@%63[0-9]", surface, buffer) == 2) {
            Commit& commit = pending[surface];
            commit.buffer = buffer;
            ++commit.attaches;
            if (held.count(buffer) != 0) commit.buffer_was_free = false;
            held.insert(buffer);
        } else if (std::sscanf(text, " -> wl_surface@%63[0-9].damage_buffer(%d, %d, %d, %d)", surface, &left, &top,
                               &width, &height) == 5) {
            Commit& commit = pending[surface];
            ++commit.damages;
            commit.left = left;
            commit.top = top;
            commit.width = width;
            commit.height = height;
        } else if (std::sscanf(text, " -> wl_surface@%63[0-9].commit()", surface) == 1) {
            Commit commit = pending[surface];
            commit.surface = surface;
            commit.at_ms = at_ms;
            if (const auto before = awaited.find(surface); before != awaited.end() && commit.frame_requests == 0)
                commit.callback_before_came = came.count(before->second) != 0;
            if (const auto with_this = asked.find(surface); with_this != asked.end()) {
                awaited[surface] = with_this->second;
                asked.erase(with_this);
            } else {
                awaited.erase(surface);
            }
            commits.push_back(commit);
            pending.erase(surface);
        } else if (std::sscanf(text, "wl_buffer@%63[0-9].release()", buffer) == 1) {
            held.erase(buffer);
        } else if (std::sscanf(text, " -> wl_buffer@%63[0-9].destroy()", buffer) == 1) {
            // A buffer may go while the compositor holds it (the black one
            // does); a new one may then take its number.
            held.erase(buffer);
        }
    }
    return commits;
}

}  // namespace wireglobe::e2e
