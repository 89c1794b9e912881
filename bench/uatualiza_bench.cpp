// Os passos de arquivo da troca do executável com 50 MiB (cópia com fsync, o SHA-1 do baixado e o da cópia, link,
// rename, fsync da pasta; meta: até 2 s), contra a linha de base de uma cópia simples do mesmo arquivo.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/uatualiza.h"
#include "platform/files.h"

namespace {

struct TPasta {
  std::string raiz, exe, novo;
  TPasta() {
    raiz = (std::filesystem::temp_directory_path() / "tarvio-bench-XXXXXX").string();
    if (!mkdtemp(raiz.data()))
      raiz.clear();
    exe = raiz + "/tarvio";
    novo = raiz + "/novo.exe";
    std::string bytes(50u << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = char((i * 2654435761u) >> 13);
    plat::WriteFileAtomic(novo, bytes, nullptr, 0644);
    plat::WriteFileAtomic(exe, "#!/bin/sh\n", nullptr, 0755);
  }
  ~TPasta() {
    std::error_code e;
    std::filesystem::remove_all(raiz, e);
  }
};

void BM_LinhaDeBase_CopiaSimples50MiB(benchmark::State &st) {
  TPasta p;
  for (auto _ : st)
    std::filesystem::copy_file(p.novo, p.raiz + "/copia", std::filesystem::copy_options::overwrite_existing);
}
BENCHMARK(BM_LinhaDeBase_CopiaSimples50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Troca50MiB(benchmark::State &st) {
  TPasta p;
  for (auto _ : st) {
    const std::string sha1 = Sha1DoArquivo(p.novo); // a conferência do baixado antes da troca
    std::string erro;
    if (!TrocarExecutavel(p.exe, p.novo, sha1, erro)) {
      st.SkipWithError(erro.c_str());
      return;
    }
  }
}
BENCHMARK(BM_Troca50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
