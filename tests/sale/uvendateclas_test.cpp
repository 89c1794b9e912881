#include "ambiente_venda.h"

#include <functional>

namespace {
using namespace plat;

class MapaDeTeclas : public AmbienteVenda {};

// Para cada tecla num estado: quem ficou com ela (tecla zerada ou não) e o que mudou.
TEST_F(MapaDeTeclas, CamadaQueFicaComCadaTecla) {
  using Prep = std::function<void(TFormVenda &)>;
  using Conf = std::function<bool(TFormVenda &)>;
  struct Caso {
    const char *nome;
    Prep preparar;
    int tecla;
    ShiftState estado;
    bool zerada;
    Conf confere;
  };
  const Prep nada = [](TFormVenda &) {};
  const Prep comLinha = [](TFormVenda &v) { v.LancarCodigo("7891000100103"); };
  const Prep demo = [](TFormVenda &v) { v.Demo = true; };
  const ShiftState shift{true, false, false};
  const int F = VK_F1 - 1; // F + n = Fn
  const std::vector<Caso> casos = {
      // Tela de venda.
      {"F1 sem linhas: nada", nada, F + 1, {}, false, [](TFormVenda &v) { return !v.AvisoVisivel(); }},
      {"F1 no demo",
       [](TFormVenda &v) {
         v.LancarCodigo("7891000100103");
         v.Demo = true;
       },
       F + 1,
       {},
       true,
       [](TFormVenda &v) { return v.AvisoTexto == "Nota fiscal não funciona no modo de exemplo."; }},
      {"F2 sempre vai ao pagamento", nada, F + 2, {}, true, [](TFormVenda &) { return true; }},
      {"F3 sangria", nada, F + 3, {}, true, [](TFormVenda &v) { return v.Sangria.Visivel; }},
      {"F5 busca sem termo",
       nada,
       F + 5,
       {},
       true,
       [](TFormVenda &v) { return v.Busca.Visivel && v.Busca.Termo.empty(); }},
      {"F6 vazio sem pausadas: nada abre", nada, F + 6, {}, true, [](TFormVenda &v) { return !v.Pausa.Visivel; }},
      {"F6 vazio abre as pausadas",
       [](TFormVenda &v) { v.Pausa.Lista.push_back(TVendaPausada{}); },
       F + 6,
       {},
       true,
       [](TFormVenda &v) { return v.Pausa.Visivel && v.Pausa.Selecionado == 0; }},
      {"F6 com linhas pausa a venda",
       comLinha,
       F + 6,
       {},
       true,
       [](TFormVenda &v) { return v.Carrinho.empty() && v.Pausa.Quantidade() == 1 && !v.Pausa.Visivel; }},
      {"F7 trancado",
       nada,
       F + 7,
       {},
       true,
       [](TFormVenda &v) { return v.Modal.Tipo == 11 && v.Modal.Titulo == "F7 trancado pelo suporte"; }},
      {"F7 no demo abre a configuração",
       demo,
       F + 7,
       {},
       true,
       [](TFormVenda &v) { return v.PainelConfig.Visivel && v.PainelConfig.NumeroCaixa == "001"; }},
      {"F8 sem linhas e sem esvaziar: nada", nada, F + 8, {}, false, [](TFormVenda &v) { return !v.Modal.Aberto(); }},
      {"F8 com linhas",
       comLinha,
       F + 8,
       {},
       true,
       [](TFormVenda &v) { return v.Modal.Tipo == 1 && v.Modal.Titulo == "Cancelar a venda atual?"; }},
      {"F8 no cupom esvaziado",
       [](TFormVenda &v) {
         v.EsvaziadoEm = Now();
         v.Removidos = {"1x Leite · 4,99"};
       },
       F + 8,
       {},
       true,
       [](TFormVenda &v) {
         return v.Modal.Tipo == 6 && v.Modal.Titulo == "Cancelar este cupom?" && v.Modal.Lista.size() == 1;
       }},
      {"F9 vendas do dia", nada, F + 9, {}, true, [](TFormVenda &v) { return v.VDia.Visivel && !v.VDia.Trancado; }},
      {"F9 no demo", demo, F + 9, {}, true, [](TFormVenda &v) { return v.VDia.VendedorId == "#demo#"; }},
      {"F10 gaveta", nada, F + 10, {}, true, [](TFormVenda &v) { return v.AvisoTexto == "Gaveta aberta"; }},
      {"F11 fora do demo fica para o sistema",
       nada,
       F + 11,
       {},
       false,
       [](TFormVenda &v) { return v.EstadoFiscal == 0; }},
      {"F12 vazio fecha o caixa", nada, F + 12, {}, true, [](TFormVenda &v) { return v.Fechamento.Visivel; }},
      {"F12 com linhas",
       comLinha,
       F + 12,
       {},
       true,
       [](TFormVenda &v) { return v.AvisoTexto == "Termine ou cancele a venda antes de fechar o caixa."; }},
      {"Tab vazio puxa", nada, VK_TAB, {}, true, [](TFormVenda &v) { return v.Puxar.Visivel; }},
      {"Tab com linhas transfere", comLinha, VK_TAB, {}, true, [](TFormVenda &v) { return v.Modal.Tipo == 9; }},
      {"Tab no demo nunca puxa",
       demo,
       VK_TAB,
       {},
       true,
       [](TFormVenda &v) {
         return !v.Puxar.Visivel && v.AvisoTexto == "Transferir venda não funciona no modo de exemplo.";
       }},
      {"Backspace sem código fica", nada, VK_BACK, {}, false, [](TFormVenda &) { return true; }},
      {"Backspace apaga um caractere UTF-8 inteiro",
       [](TFormVenda &v) { v.CodigoDigitado = "1*pã"; },
       VK_BACK,
       {},
       true,
       [](TFormVenda &v) { return v.CodigoDigitado == "1*p"; }},
      {"Esc limpa o código",
       [](TFormVenda &v) {
         v.CodigoDigitado = "12";
         v.NaoEncontrado = true;
       },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return v.CodigoDigitado.empty() && !v.NaoEncontrado; }},
      {"seta sem uso fica para o sistema", nada, VK_LEFT, {}, false, [](TFormVenda &) { return true; }},
      // Camadas de cima.
      {"demo F11 passa a tela fiscal", demo, F + 11, {}, true, [](TFormVenda &v) { return v.EstadoFiscal == 1; }},
      {"demo Shift+F10 abre o salão de exemplo", demo, F + 10, shift, true,
       [](TFormVenda &v) { return v.Salao.Visivel && v.Salao.SalaoInicial && v.Salao.Loja == "Loja de Exemplo"; }},
      {"demo Shift+F9 abre a cozinha", demo, F + 9, shift, true, [](TFormVenda &v) { return v.Kds.Visivel; }},
      {"tela fiscal emitindo come tudo",
       [](TFormVenda &v) { v.EstadoFiscal = 1; },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return v.EstadoFiscal == 1; }},
      {"tela fiscal autorizada fecha com Enter",
       [](TFormVenda &v) { v.EstadoFiscal = 2; },
       VK_RETURN,
       {},
       true,
       [](TFormVenda &v) { return v.EstadoFiscal == 0; }},
      {"painel aberto fica com a tecla que não usa",
       [](TFormVenda &v) { v.Busca.Abrir(""); },
       F + 3,
       {},
       false,
       [](TFormVenda &v) { return !v.Sangria.Visivel; }},
      {"diálogo vem antes da sangria",
       [](TFormVenda &v) {
         v.Sangria.Abrir();
         v.Modal.Abrir(9, "x", "");
       },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return !v.Modal.Aberto() && v.Sangria.Visivel; }},
      {"troco come toda tecla",
       [](TFormVenda &v) { v.Troco.Abrir(30, 4.33); },
       F + 5,
       {},
       true,
       [](TFormVenda &v) { return !v.Busca.Visivel; }},
      {"salão deixa F5 passar para a busca",
       [](TFormVenda &v) { v.Salao.Abrir(false, "", ""); },
       F + 5,
       {},
       true,
       [](TFormVenda &v) { return v.Busca.Visivel; }},
      {"salão segura Enter",
       [](TFormVenda &v) {
         v.Salao.Abrir(false, "", "");
         v.CodigoDigitado = "7891000100103";
       },
       VK_RETURN,
       {},
       false,
       [](TFormVenda &v) { return v.Carrinho.empty(); }},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TFormVenda &v = Abrir();
    c.preparar(v);
    int k = c.tecla;
    v.FormKeyDown(k, c.estado);
    EXPECT_EQ(k == 0, c.zerada);
    EXPECT_TRUE(c.confere(v));
    venda.reset();
  }
}

TEST_F(MapaDeTeclas, AniversarioComeTudoENumericoContaIgual) {
  TFormVenda &v = Abrir();
  v.AnivAte = GetTickCount64() + 60000;
  for (int t : std::initializer_list<int>{'1', VK_NUMPAD0 + 2, '3', '4', VK_NUMPAD0 + 5, '6', '7', '8', '9'})
    EXPECT_EQ(Tecla(t), 0);
  EXPECT_EQ(v.AnivDigitos, "12345678"); // o nono dígito não entra
  EXPECT_EQ(Tecla(VK_F1 + 2), 0);
  EXPECT_FALSE(v.Sangria.Visivel);
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.AniversarioAberto());
}

TEST_F(MapaDeTeclas, ShiftSozinhoAbreOCupomDeDesconto) {
  TFormVenda &v = Abrir();
  Tecla(VK_SHIFT, {true, false, false});
  Soltar(VK_SHIFT);
  EXPECT_EQ(v.AvisoTexto, "Passe os itens antes de aplicar o cupom.");
  v.LancarCodigo("7891000100103");
  // Shift junto com outra tecla não conta.
  Tecla(VK_SHIFT, {true, false, false});
  Tecla(VK_F1 + 7, {true, false, false});
  Soltar(VK_SHIFT);
  EXPECT_NE(v.Modal.Tipo, 10);
  v.Modal.Fechar();
  Tecla(VK_SHIFT, {true, false, false});
  Soltar(VK_SHIFT);
  EXPECT_EQ(v.Modal.Tipo, 10);
  EXPECT_EQ(v.Modal.Titulo, "Cupom de desconto");
}

TEST_F(MapaDeTeclas, CaracteresNaTelaDeVenda) {
  TFormVenda &v = Abrir();
  Digitar("/");
  EXPECT_TRUE(v.Calc.Visivel);
  v.Calc.Fechar();
  // Letra sem "*" abre a busca com o que já foi digitado.
  Digitar("12a");
  EXPECT_TRUE(v.Busca.Visivel);
  EXPECT_EQ(v.Busca.Termo, "12a");
  EXPECT_TRUE(v.CodigoDigitado.empty());
  // Com a busca aberta, as letras são dela.
  Digitar("b");
  EXPECT_TRUE(v.CodigoDigitado.empty());
  v.Busca.Fechar();
  // Acentuada também abre a busca.
  Digitar("é");
  EXPECT_EQ(v.Busca.Termo, "é");
  v.Busca.Fechar();
  // Depois de um "*", letras vão para o código.
  Digitar("2*ab");
  EXPECT_FALSE(v.Busca.Visivel);
  EXPECT_EQ(v.CodigoDigitado, "2*ab");
  // "*" no código vazio só abre o salão com o modo restaurante ligado (desligado aqui): vai para o código.
  v.CodigoDigitado.clear();
  Digitar("*");
  EXPECT_EQ(v.CodigoDigitado, "*");
  EXPECT_FALSE(v.Salao.Visivel);
}

} // namespace
