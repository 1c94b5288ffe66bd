// How fast a package download runs from a loopback server, and whether its
// memory stays flat however large the package is (the body is streamed
// through one 64 KiB buffer, written and hashed block by block).
//
//   cmake --build build --target bench && build/bench/update_download_bench [MiB]

#include "tests/support/http_test_server.h"
#include "update/lib/download.h"
#include "update/lib/sha256.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>

namespace {

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace movri;
  const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  testing::TempFolder folder;

  // A package of pseudo-random bytes, written and hashed a block at a time.
  update::Sha256 digest;
  {
    std::ofstream out(folder.path() / "package", std::ios::binary);
    std::string block(update::block_size, '\0');
    std::uint32_t state = 1;
    for (std::size_t written = 0; written < mebibytes * 1024 * 1024; written += block.size()) {
      for (auto& byte : block) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      digest.update(block);
    }
  }
  const std::string sha256 = digest.finish_hex();

  testing::TestHttpServer server;
  server.route("/package", {{"body_file", (folder.path() / "package").string()}});

  std::size_t events = 0;
  const long peak_before = peak_resident_kib();
  const auto started = std::chrono::steady_clock::now();
  auto saved = update::download_package({server.url("/package"), sha256, folder.path() / "package.deb"},
                                        [&](const update::DownloadProgress&) { ++events; });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  const long growth_kib = peak_resident_kib() - peak_before;

  if (!saved) {
    std::fprintf(stderr, "download failed: %s\n", saved.error().c_str());
    return 1;
  }
  std::printf("package            %zu MiB\n", mebibytes);
  std::printf("time               %.2f s (%.0f MiB/s, download and SHA-256 together)\n", took.count(),
              mebibytes / took.count());
  std::printf("progress events    %zu (at least %zu for 64 KiB blocks)\n", events,
              mebibytes * 1024 * 1024 / update::block_size);
  std::printf("peak memory growth %.1f MiB\n", growth_kib / 1024.0);
  // The goal: memory does not follow the package size.
  const bool flat = growth_kib < 16 * 1024;
  std::printf("memory goal        %s (growth under 16 MiB)\n", flat ? "met" : "MISSED");
  return flat ? 0 : 1;
}
