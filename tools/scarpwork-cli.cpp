#include <cstdio>

int main() {
  std::puts("usage: scarpwork-cli COMMAND ...");
  return 0;
}
