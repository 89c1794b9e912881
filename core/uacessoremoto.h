// O que o relatório do suporte conta da máquina e das ferramentas de acesso remoto: o id do AnyDesk (pelo
// system.conf), o id da ferramenta de acesso remoto (rodando-a com "--get-id"), a versão do sistema, o programa
// antigo aberto, e o texto que sobe ao servidor passado a UTF-8 válido.
#pragma once
#include "platform/system.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// O id do AnyDesk: /etc/anydesk/system.conf (o serviço), depois $HOME/.anydesk/system.conf; em cada base também
// as outras pastas anydesk*. A primeira linha "ad.anynet.id=" com um número inteiro; vazio sem nenhuma.
std::string IdAnyDesk();
// A ferramenta "lunivo" ou "rustdesk" no $PATH, depois em /opt/lunivo e /opt/rustdesk, rodada com "--get-id" por
// até 8000 ms da vida dela (presa depois de responder também é cortada); `parar` corta antes. true com o id (6 a 12
// dígitos); senão estado "nao_instalado", "sem_resposta" ou "erro". Demora: nunca no fio de quem envia vendas.
bool IdAcessoRemoto(std::string &id, std::string &estado, const std::atomic<bool> *parar = nullptr);
// "Linux " + versão do kernel + " (Tarvio nativo, 64 bits)".
std::string VersaoSistema();
// Um processo "Tarvio.exe" ou "tarvio" rodando que não é este.
bool ProgramaAntigoAberto();
// Sequências UTF-8 válidas passam; qualquer outro byte ≥ 0x80 é lido como Latin-1 e vira os seus dois bytes UTF-8.
// Fora: bytes F5..FF, formas longas demais (E0 80..9F, F0 80..8F), substitutos (ED A0..BF), acima de U+10FFFF
// (F4 90..BF) e sequências cortadas.
std::string SanearUtf8(const std::string &texto);

// Desvios para os testes: a base no lugar de /etc, as pastas onde a ferramenta é procurada (no lugar de $PATH e
// /opt), o prazo dela e a lista de processos no lugar da do sistema (a máquina do teste pode ter um caixa aberto).
// Vazios voltam ao normal.
struct TDesviosAcessoRemoto {
  std::string BaseEtc;
  std::string PastaFerramentas;
  int PrazoMs = 0; // 0: os 8000 ms
  std::function<std::vector<plat::ProcessInfo>()> Processos{};
};
void DesviarAcessoRemoto(const TDesviosAcessoRemoto &d);
