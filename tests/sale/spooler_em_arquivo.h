// O spooler dos processos filhos dos testes de queda: cada trabalho terminado fica num arquivo
// ("<pasta>/impresso-<n>"), para o pai ver o que a impressora recebeu depois de matar o filho.
#pragma once
#include "platform/files.h"
#include "platform/spooler.h"

#include <string>

class SpoolerEmArquivo : public plat::RecordingSpooler {
public:
  std::string pasta;
  int n = 0;
  plat::SpoolStatus FinishJob(int id, plat::JobState &estado) override {
    const plat::SpoolStatus s = RecordingSpooler::FinishJob(id, estado);
    plat::WriteFileAtomic(pasta + "/impresso-" + std::to_string(++n), Data());
    return s;
  }
};
