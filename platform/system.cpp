#include "platform/system.h"

#include "platform/files.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace plat {

std::string ComputerName() {
  char nome[256] = {};
  if (::gethostname(nome, sizeof nome - 1) != 0)
    return {};
  return nome;
}

std::vector<std::string> ProcessNames() {
  std::vector<std::string> r;
  DIR *d = ::opendir("/proc");
  if (!d)
    return r;
  while (dirent *e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9')
      continue;
    std::string comm;
    if (ReadFile(std::string("/proc/") + e->d_name + "/comm", comm)) {
      while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r'))
        comm.pop_back();
      if (!comm.empty())
        r.push_back(comm);
    }
  }
  ::closedir(d);
  return r;
}

std::string SystemVersion() {
  utsname u{};
  if (::uname(&u) != 0)
    return {};
  return std::string(u.sysname) + " " + u.release;
}

} // namespace plat
