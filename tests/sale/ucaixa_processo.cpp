// Um caixa num processo próprio, para os testes de dois caixas: a janela de venda sem monitor, a pasta de dados
// pelo XDG_DATA_HOME, os endereços pelo TARVIO_REST_URL, a sessão por TARVIO_TESTE_* e o número do caixa por
// TARVIO_TESTE_CAIXA. Lê um comando por linha e responde uma linha JSON com o estado da tela depois dele:
//   lancar <texto>   digita e dá Enter       tecla <tab|enter|esc|back>    digitar <texto>
//   rede             esquece a falha de rede dos últimos 60 s (o tempo passou)
//   limpar           tela livre e nada pendente, para o próximo caso
//   estado           só responde              sair
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/uenviador.h"
#include "devices/ubalanca.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "sale/uvenda.h"
#include "tests/sale/uvendateste.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {
std::string Ambiente(const char *nome) {
  const char *v = std::getenv(nome);
  return v ? v : "";
}

void Produto(const std::string &id, const std::string &codigo, const std::string &nome, double preco, bool peso) {
  TProduto p;
  p.id = id;
  p.codigo = codigo;
  p.nome = nome;
  p.preco = preco;
  p.vendido_por_peso = peso;
  p.unidade = peso ? "KG" : "UN";
  AcrescentarProduto(p);
}

void Tecla(TFormVenda &v, int vk) {
  int k = vk;
  v.FormKeyDown(k, {});
  if (const char *ctrl = plat::ControlCharForKey(vk, {}); ctrl && *ctrl) {
    std::string c = ctrl;
    v.FormUTF8KeyPress(c);
  }
}

void Digitar(TFormVenda &v, const std::string &texto) {
  for (char ch : texto) {
    std::string c(1, ch);
    v.FormUTF8KeyPress(c);
  }
}

nlohmann::json Estado(TFormVenda &v) {
  nlohmann::json itens = nlohmann::json::array();
  for (const TItemVenda &l : v.Venda.Carrinho)
    itens.push_back(l.Codigo + "x" + std::to_string(l.Quantidade));
  return {{"carrinho", itens},
          {"aviso", TFormVendaTeste::AvisoTexto(v)},
          {"modal", v.Modal.Aberto()},
          {"puxar", v.Puxar.Visivel},
          {"mensagem", v.Puxar.Mensagem},
          {"lista", v.Puxar.Lista.size()},
          {"incerta", TFormVendaTeste::TransferenciaIncertaNumero(v)},
          {"baixa", TFormVendaTeste::BaixaPendenteNumero(v)}};
}
} // namespace

int main() {
  plat::app::InitializeHeadless();
  // Relógio de teste: cada tecla anda 600 ms, e o diálogo aceita o Enter (só responde depois de meio segundo).
  plat::test_clock::Freeze(plat::GetTickCount64(), plat::NowUtc());
  DefinirFioPrincipal();
  TSessao s;
  s.Token = Ambiente("TARVIO_TESTE_TOKEN");
  s.Refresh = Ambiente("TARVIO_TESTE_REFRESH");
  s.UsuarioId = Ambiente("TARVIO_TESTE_USUARIO");
  s.EmpresaId = Ambiente("TARVIO_TESTE_EMPRESA");
  s.EmpresaNome = "Loja de teste";
  s.Vendedor = "Operadora " + Ambiente("TARVIO_TESTE_CAIXA");
  s.VendedorId = "v" + Ambiente("TARVIO_TESTE_CAIXA");
  DefinirSessao(s);
  DefinirNumeroCaixa(Ambiente("TARVIO_TESTE_CAIXA"));
  Produto("p1", "7891000100103", "Leite Integral 1L", 4.99, false);
  Produto("p2", "7894900011517", "Refrigerante Cola 2L", 9.50, false);
  Produto("p3", "00123", "Queijo Prato", 59.90, true);
  {
    TFormVenda v;
    v.Abertura.Visivel = false;
    std::string linha;
    while (std::getline(std::cin, linha)) {
      const size_t espaco = linha.find(' ');
      const std::string cmd = linha.substr(0, espaco);
      const std::string arg = espaco == std::string::npos ? "" : linha.substr(espaco + 1);
      if (cmd == "sair")
        break;
      if (cmd == "lancar") {
        Digitar(v, arg);
        Tecla(v, plat::VK_RETURN);
      } else if (cmd == "digitar") {
        Digitar(v, arg);
      } else if (cmd == "tecla") {
        plat::test_clock::Advance(600);
        Tecla(v, arg == "tab"     ? plat::VK_TAB
                 : arg == "enter" ? plat::VK_RETURN
                 : arg == "esc"   ? plat::VK_ESCAPE
                                  : plat::VK_BACK);
      } else if (cmd == "rede") {
        MarcarRede(true);
      } else if (cmd == "limpar") {
        // Um caso novo: tela livre, nada pendente.
        v.Puxar.Fechar();
        v.Modal.Fechar();
        v.LimparVenda();
        TFormVendaTeste::TransferenciaIncertaNumero(v) = 0;
        TFormVendaTeste::BaixaPendenteNumero(v) = 0;
        TFormVendaTeste::AvisoTexto(v).clear();
      }
      std::cout << Estado(v).dump() << std::endl;
    }
  }
  EsperarFiosAbandonados();
  PararEnviador();
  EncerrarBalanca();
  PararVigia();
  return 0;
}
