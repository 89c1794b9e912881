// As teclas, os caracteres e os cliques do painel de movimento de dinheiro (a pintura fica em
// usangriadesenho.cpp).
#include "sale/usangria.h"

#include "core/utexto.h"
#include "data/uturno.h"
#include "platform/keys.h"

#include <algorithm>
#include <string_view>
#include <vector>

using namespace plat;

const TTipoMovimento kTiposMovimento[kQtdTiposMovimento] = {
    {"Sangria", "sangria", "Retire dinheiro do caixa (depósito, troco pra outro caixa).", "Valor da sangria", "Retirar",
     "Ex.: depósito, troco…"},
    {"Reforço", "reforco", "Coloque dinheiro no caixa (troco/suprimento).", "Valor do reforço", "Adicionar",
     "Ex.: troco, suprimento…"},
    {"Despesa", "despesa",
     "Pague um gasto com o dinheiro do caixa (gelo, entregador, compra rápida). Sai numa linha própria no fechamento.",
     "Valor da despesa", "Pagar", "Ex.: gelo, entregador, mercadoria…"},
    {"Estorno", "estorno", "Devolva dinheiro ao cliente por um produto devolvido.", "Valor do estorno", "Devolver",
     "Ex.: produto devolvido…"},
};

namespace {

// Bytes do caractere UTF-8 que começa com b; 0 quando b não começa caractere.
size_t TamanhoUtf8(unsigned char b) {
  return b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
}

// O texto em caracteres UTF-8 inteiros; bytes de UTF-8 inválido ficam de fora (nunca meio caractere).
std::vector<std::string> Caracteres(std::string_view t) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < t.size()) {
    const size_t n = TamanhoUtf8(static_cast<unsigned char>(t[i]));
    bool ok = n > 0 && i + n <= t.size();
    for (size_t k = 1; ok && k < n; ++k)
      ok = (static_cast<unsigned char>(t[i + k]) & 0xC0) == 0x80;
    if (ok)
      r.emplace_back(t.substr(i, n));
    i += ok ? n : 1;
  }
  return r;
}

} // namespace

void TPainelSangria::Abrir() {
  Visivel = true;
  Tipo = 0;
  Valor.clear();
  Descricao.clear();
  Campo = cpValor;
  Erro.clear();
}

bool TPainelSangria::KeyDown(int tecla) {
  switch (tecla) {
  case VK_LEFT:
  case VK_RIGHT:
    if (Campo != cpValor)
      return false;
    Tipo = std::clamp(Tipo + (tecla == VK_RIGHT ? 1 : -1), 0, kQtdTiposMovimento - 1);
    return true;
  case VK_TAB:
  case VK_UP:
  case VK_DOWN:
    Campo = Campo == cpValor ? cpDescricao : cpValor;
    return true;
  case VK_BACK:
    if (Campo == cpValor) {
      if (!Valor.empty())
        Valor.pop_back(); // o valor só tem ASCII
    } else {
      TirarUltimoCaractere(Descricao);
    }
    return true;
  case VK_ESCAPE:
    Fechar();
    return true;
  case VK_RETURN:
    Confirmar();
    return true;
  default:
    return false;
  }
}

void TPainelSangria::KeyPress(const std::string &caractere) {
  const std::vector<std::string> cs = Caracteres(caractere);
  if (cs.empty())
    return;
  if (cs.size() > 1) {
    Colar(caractere);
    return;
  }
  if (!CaractereImprimivel(cs[0]))
    return; // o controle que segue Enter, Tab e Backspace
  if (Campo == cpValor)
    DigitarValor(cs[0]);
  else
    DigitarDescricao(cs[0]);
}

void TPainelSangria::DigitarValor(const std::string &c) {
  const char ch = c.size() == 1 ? c[0] : '\0';
  if (ch == ' ')
    return;
  const bool digito = ch >= '0' && ch <= '9';
  if (!digito && ch != ',' && ch != '.') {
    // Uma letra no valor já é o começo da descrição.
    Campo = cpDescricao;
    DigitarDescricao(c);
    return;
  }
  const size_t virgula = Valor.find(',');
  if (!digito && virgula != std::string::npos)
    return; // uma vírgula só
  if (digito && virgula != std::string::npos && Valor.size() - virgula > 2)
    return; // dois dígitos depois da vírgula
  if (Valor.size() >= kMaxValor)
    return;
  Valor += digito ? ch : ',';
}

void TPainelSangria::DigitarDescricao(const std::string &c) {
  if (ContarCaracteres(Descricao) < kMaxDescricao)
    Descricao += c;
}

void TPainelSangria::Colar(const std::string &texto) {
  Campo = cpDescricao;
  size_t n = ContarCaracteres(Descricao);
  if (n >= kMaxColagem)
    return;
  // Colagem enorme não cresce a descrição sem fim, e quebra de linha ou tabulação colada vira espaço: o
  // motivo sai numa linha só no comprovante.
  for (const std::string &c : Caracteres(texto)) {
    if (n >= kMaxColagem)
      break;
    Descricao += CaractereImprimivel(c) ? c : std::string(" ");
    ++n;
  }
}

double TPainelSangria::ValorDigitado() const {
  static const TFormatoNumero virgula{',', '.'};
  double v = 0;
  if (!TextoEmNumero(Valor, v, virgula) || !(v > 0))
    return 0;
  return ArredondarCentavos(v);
}

void TPainelSangria::Confirmar() {
  Erro.clear();
  const double valor = ValorDigitado();
  if (!(valor > 0)) {
    Erro = "Informe o valor.";
    return;
  }
  const std::string descricao(Aparado(Descricao));
  if (Tipo == kMovDespesa && descricao.empty()) {
    Erro = "Informe a descrição da despesa (ex.: gelo, entregador).";
    Campo = cpDescricao;
    return;
  }
  if (Tipo == kMovEstorno) {
    Erro = "Estorno com devolução de produto ainda não está nesta versão.";
    return;
  }
  if (AoRegistrar)
    AoRegistrar(kTiposMovimento[Tipo].Chave, descricao, valor);
}

void TPainelSangria::MouseDown(int x, int y) {
  if (Dentro(RetVoltar, x, y)) {
    Fechar();
  } else if (Dentro(RetConfirmar, x, y)) {
    Confirmar();
  } else if (Dentro(RetValor, x, y)) {
    Campo = cpValor;
  } else if (Dentro(RetDescricao, x, y)) {
    Campo = cpDescricao;
  } else {
    for (int i = 0; i < kQtdTiposMovimento; ++i)
      if (Dentro(RetAbas[i], x, y)) {
        Tipo = i;
        Erro.clear();
        return;
      }
  }
}
