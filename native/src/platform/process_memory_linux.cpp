/*
 * Sums the memory of this process and all its descendants by reading /proc. The process tree is
 * grown from the own pid by matching each listed process's parent. Then VmRSS from each status
 * file and Pss from each smaps_rollup are added up. wall_ms reads the system clock so times can be
 * compared across processes.
 */
#include "platform/process_memory.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace orbo::platform {

namespace {

long status_kb(int pid, const char* file, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  return 0;
}

int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold ')' or spaces, so the last ')' is used. In "7
  // (a) b) S 3 ..." the text after it gives state S and parent 3.
  auto close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(s.substr(close + 2));
  char state;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

}  // namespace

std::pair<long, long> tree_memory_kb() {
  std::set<int> tree{static_cast<int>(::getpid())};
  // Scanning repeats until a pass adds nothing, because /proc may list a grandchild before the
  // child that links it to the tree.
  for (bool grew = true; grew;) {
    grew = false;
    if (DIR* d = ::opendir("/proc")) {
      while (dirent* e = ::readdir(d)) {
        int pid = std::atoi(e->d_name);
        if (pid > 0 && !tree.count(pid) && tree.count(parent_of(pid))) {
          tree.insert(pid);
          grew = true;
        }
      }
      ::closedir(d);
    }
  }
  long rss = 0, pss = 0;
  for (int pid : tree) {
    rss += status_kb(pid, "status", "VmRSS:");
    pss += status_kb(pid, "smaps_rollup", "Pss:");
  }
  return {rss, pss};
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace orbo::platform
