#include "ambiente_venda.h"

#include "core/uconfig.h"
#include "devices/ubalanca.h"
#include "restaurant/usalao.h"
#include "sale/ucobranca.h"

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
  const Prep demo = [](TFormVenda &v) { TFormVendaTeste::Demo(v) = true; };
  const ShiftState shift{true, false, false};
  const int F = VK_F1 - 1; // F + n = Fn
  const std::vector<Caso> casos = {
      // Tela de venda.
      {"F1 sem linhas: nada", nada, F + 1, {}, false, [](TFormVenda &v) { return !v.AvisoVisivel(); }},
      {"F1 no demo",
       [](TFormVenda &v) {
         v.LancarCodigo("7891000100103");
         TFormVendaTeste::Demo(v) = true;
       },
       F + 1,
       {},
       true,
       [](TFormVenda &v) { return TFormVendaTeste::AvisoTexto(v) == "Nota fiscal não funciona no modo de exemplo."; }},
      {"F1 com a loja marcada como não pronta: recusa e manda ao F2",
       [](TFormVenda &v) {
         AlterarSessao([](TSessao &s) { s.EmpresaId = "loja-1"; });
         plat::WriteFileAtomic(PastaDados() + "fiscal-pronto-loja-1.txt", "0\n");
         v.LancarCodigo("7891000100103");
       },
       F + 1,
       {},
       true,
       [](TFormVenda &v) {
         return !v.Pagto.Visivel &&
                TFormVendaTeste::AvisoTexto(v) == "Nota fiscal não configurada nesta loja — use o F2.";
       }},
      {"F1 sem saber se a loja está pronta: pagamento com NFC-e",
       [](TFormVenda &v) {
         AlterarSessao([](TSessao &s) { s.VendedorId = "v1"; });
         v.LancarCodigo("7891000100103");
       },
       F + 1,
       {},
       true,
       [](TFormVenda &v) { return v.Pagto.Visivel && v.Pagto.Nfce; }},
      {"F2 sempre vai ao pagamento", nada, F + 2, {}, true, [](TFormVenda &) { return true; }},
      {"F3 sangria", nada, F + 3, {}, true, [](TFormVenda &v) { return v.Sangria.Visivel; }},
      {"F4 sem venda nenhuma",
       nada,
       F + 4,
       {},
       true,
       [](TFormVenda &v) {
         return TFormVendaTeste::AvisoTexto(v) == "Ainda não há venda para reimprimir neste caixa.";
       }},
      {"F5 abre a busca sem termo",
       nada,
       F + 5,
       {},
       true,
       [](TFormVenda &v) { return v.Busca.Visivel && v.Busca.Termo.empty() && !v.Busca.AbertoComTermo; }},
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
       [](TFormVenda &v) { return v.Venda.Carrinho.empty() && v.Pausa.Quantidade() == 1 && !v.Pausa.Visivel; }},
      {"F7 livre: as configurações com o número do caixa",
       [](TFormVenda &) { DefinirNumeroCaixa("012"); },
       F + 7,
       {},
       true,
       [](TFormVenda &v) { return !v.Modal.Aberto() && v.PainelConfig.Visivel && v.PainelConfig.Caixa == "012"; }},
      {"F7 no demo abre sem perguntar", demo, F + 7, {}, true, [](TFormVenda &v) { return v.PainelConfig.Visivel; }},
      {"Esc fecha as configurações e o código volta a ser da venda",
       [](TFormVenda &v) {
         v.PainelConfig.Abrir("001");
         v.Venda.CodigoDigitado = "12";
       },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return !v.PainelConfig.Visivel && v.Venda.CodigoDigitado == "12"; }},
      {"F8 sem linhas e sem esvaziar: nada", nada, F + 8, {}, false, [](TFormVenda &v) { return !v.Modal.Aberto(); }},
      {"F8 com linhas",
       comLinha,
       F + 8,
       {},
       true,
       [](TFormVenda &v) {
         return v.Modal.Tipo == TTipoModal::CancelarVenda && v.Modal.Titulo == "Cancelar a venda atual?";
       }},
      {"F8 no cupom esvaziado",
       [](TFormVenda &v) {
         v.Venda.EsvaziadoEm = Now();
         v.Venda.Removidos = {"1x Leite · 4,99"};
       },
       F + 8,
       {},
       true,
       [](TFormVenda &v) {
         return v.Modal.Tipo == TTipoModal::CupomEsvaziado && v.Modal.Titulo == "Cancelar este cupom?" &&
                v.Modal.Lista.size() == 1;
       }},
      {"F9 abre as vendas do dia", nada, F + 9, {}, true, [](TFormVenda &v) { return v.VDia.Visivel; }},
      {"F10 gaveta",
       nada,
       F + 10,
       {},
       true,
       [](TFormVenda &v) { return TFormVendaTeste::AvisoTexto(v) == "Gaveta aberta"; }},
      {"F11 fora do demo fica para o sistema",
       nada,
       F + 11,
       {},
       false,
       [](TFormVenda &v) { return v.TelaFiscal.Estado == TEstadoFiscal::Nada; }},
      {"F12 vazio fecha o caixa", nada, F + 12, {}, true, [](TFormVenda &v) { return v.Fechamento.Visivel; }},
      {"F12 com linhas",
       comLinha,
       F + 12,
       {},
       true,
       [](TFormVenda &v) {
         return TFormVendaTeste::AvisoTexto(v) == "Termine ou cancele a venda antes de fechar o caixa.";
       }},
      {"Tab vazio abre o puxar", nada, VK_TAB, {}, true, [](TFormVenda &v) { return v.Puxar.Visivel; }},
      {"Tab com linhas pergunta se transfere",
       comLinha,
       VK_TAB,
       {},
       true,
       [](TFormVenda &v) {
         return v.Modal.Tipo == TTipoModal::Transferir && v.Modal.Titulo == "Transferir venda?" && !v.Puxar.Visivel;
       }},
      {"Tab no demo nunca puxa",
       demo,
       VK_TAB,
       {},
       true,
       [](TFormVenda &v) {
         return !v.Puxar.Visivel &&
                TFormVendaTeste::AvisoTexto(v) == "Transferir venda não funciona no modo de exemplo.";
       }},
      {"Backspace sem código fica", nada, VK_BACK, {}, false, [](TFormVenda &) { return true; }},
      {"Backspace apaga um caractere UTF-8 inteiro",
       [](TFormVenda &v) { v.Venda.CodigoDigitado = "1*pã"; },
       VK_BACK,
       {},
       true,
       [](TFormVenda &v) { return v.Venda.CodigoDigitado == "1*p"; }},
      {"Esc limpa o código",
       [](TFormVenda &v) {
         v.Venda.CodigoDigitado = "12";
         v.Venda.NaoEncontrado = true;
       },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return v.Venda.CodigoDigitado.empty() && !v.Venda.NaoEncontrado; }},
      {"seta sem uso fica para o sistema", nada, VK_LEFT, {}, false, [](TFormVenda &) { return true; }},
      // Camadas de cima.
      {"demo F11 passa a tela fiscal",
       demo,
       F + 11,
       {},
       true,
       [](TFormVenda &v) { return v.TelaFiscal.Estado == TEstadoFiscal::Emitindo; }},
      {"demo Shift+F10: o salão de exemplo", demo, F + 10, shift, true,
       [](TFormVenda &v) {
         TContasSalao contas;
         FotoContas(contas);
         const bool ok = v.Salao.Visivel && v.Salao.salao_inicial && contas.size() == 4 && SalaoDemo();
         v.Salao.DesligarSalao(); // o salão não passa para o caso seguinte
         return ok;
       }},
      {"demo Shift+F9: a cozinha de exemplo", demo, F + 9, shift, true,
       [](TFormVenda &v) {
         const bool ok = v.Kds.Visivel && v.Kds.loja == "Loja de Exemplo";
         v.Kds.Fechar();
         return ok;
       }},
      {"demo Shift+F11: prévia da cobrança na Stone", demo, F + 11, shift, true,
       [](TFormVenda &) {
         const TInstantaneoCobranca e = InstantaneoCobranca();
         EncerrarCobranca(); // a prévia não passa para o caso seguinte
         return e.Estado == TEstadoCob::Aguardando && e.Provedor == pcStone && e.ValorCentavos == 2188;
       }},
      {"demo Ctrl+F11: prévia do Pix na tela",
       demo,
       F + 11,
       {false, true, false},
       true,
       [](TFormVenda &) {
         const TInstantaneoCobranca e = InstantaneoCobranca();
         EncerrarCobranca();
         return e.Estado == TEstadoCob::Aguardando && e.Tipo == "pix" && !e.CopiaECola.empty();
       }},
      {"tela fiscal emitindo come tudo",
       [](TFormVenda &v) { v.TelaFiscal.Emitindo(); },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return v.TelaFiscal.Estado == TEstadoFiscal::Emitindo; }},
      {"tela fiscal autorizada fecha com Enter",
       [](TFormVenda &v) { v.TelaFiscal.Autorizada("", ""); },
       VK_RETURN,
       {},
       true,
       [](TFormVenda &v) { return v.TelaFiscal.Estado == TEstadoFiscal::Nada; }},
      {"painel aberto fica com a tecla que não usa",
       [](TFormVenda &v) { v.Fechamento.Abrir(); },
       F + 3,
       {},
       false,
       [](TFormVenda &v) { return !v.Sangria.Visivel; }},
      {"diálogo vem antes da sangria",
       [](TFormVenda &v) {
         v.Sangria.Abrir();
         v.Modal.Abrir(TTipoModal::Transferir, "x", "");
       },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return !v.Modal.Aberto() && v.Sangria.Visivel; }},
      {"troco come toda tecla",
       [](TFormVenda &v) { v.Troco.Abrir(30, 4.33); },
       F + 3,
       {},
       true,
       [](TFormVenda &v) { return !v.Sangria.Visivel; }},
      // Os cartões do alto da pilha e a tela fiscal.
      {"cartão de festa deixa a tecla para a venda",
       [](TFormVenda &v) { v.Festa.Mostrar(1, GetTickCount64(), 60000); },
       F + 3,
       {},
       true,
       [](TFormVenda &v) { return v.Sangria.Visivel && v.Festa.Aberto(); }},
      {"aviso de versão nova deixa a tecla para o painel aberto",
       [](TFormVenda &v) {
         v.Sangria.Abrir();
         v.NovaVersao.Mostrar("9.9.9", GetTickCount64(), 60000);
       },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return !v.Sangria.Visivel && v.NovaVersao.Aberto(); }},
      {"aviso fixo acima da pergunta do aniversário",
       [](TFormVenda &v) {
         v.Aniversario.Mostrar(GetTickCount64(), 60000);
         v.AvisarAteEnter("primeiro");
         v.AvisarAteEnter("segundo");
       },
       VK_RETURN,
       {},
       true,
       [](TFormVenda &v) { return TFormVendaTeste::AvisoTexto(v) == "segundo" && v.Aniversario.Aberto(); }},
      {"pergunta do aniversário acima da tela fiscal",
       [](TFormVenda &v) {
         v.TelaFiscal.Autorizada("", "");
         v.Aniversario.Mostrar(GetTickCount64(), 60000);
       },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return !v.Aniversario.Aberto() && v.TelaFiscal.Aberto(); }},
      {"tela fiscal acima do painel aberto",
       [](TFormVenda &v) {
         v.Sangria.Abrir();
         v.TelaFiscal.Falhou("x");
       },
       VK_ESCAPE,
       {},
       true,
       [](TFormVenda &v) { return !v.TelaFiscal.Aberto() && v.Sangria.Visivel; }},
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
    AlterarSessao([](TSessao &s) { s.EmpresaId = s.VendedorId = ""; });
  }
}

TEST_F(MapaDeTeclas, AniversarioComeTudoENumericoContaIgual) {
  TFormVenda &v = Abrir();
  v.Aniversario.Ate = GetTickCount64() + 60000;
  for (int t : std::initializer_list<int>{'1', VK_NUMPAD0 + 2, '3', '4', VK_NUMPAD0 + 5, '6', '7', '8', '9'})
    EXPECT_EQ(Tecla(t), 0);
  EXPECT_EQ(v.Aniversario.Digitos, "12345678"); // o nono dígito não entra
  EXPECT_EQ(Tecla(VK_F1 + 2), 0);
  EXPECT_FALSE(v.Sangria.Visivel);
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.Aniversario.Aberto());
}

TEST_F(MapaDeTeclas, ShiftSozinhoAbreOCupomDeDesconto) {
  TFormVenda &v = Abrir();
  Tecla(VK_SHIFT, {true, false, false});
  Soltar(VK_SHIFT);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Passe os itens antes de aplicar o cupom.");
  v.LancarCodigo("7891000100103");
  // Shift junto com outra tecla não conta.
  Tecla(VK_SHIFT, {true, false, false});
  Tecla(VK_F1 + 7, {true, false, false});
  Soltar(VK_SHIFT);
  EXPECT_NE(v.Modal.Tipo, TTipoModal::CupomDesconto);
  v.Modal.Fechar();
  // Com linhas: o diálogo do código do cupom.
  Tecla(VK_SHIFT, {true, false, false});
  Soltar(VK_SHIFT);
  EXPECT_TRUE(v.Modal.Aberto());
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::CupomDesconto);
}

TEST_F(MapaDeTeclas, CaracteresNaTelaDeVenda) {
  TFormVenda &v = Abrir();
  // Uma letra sem "*" abre a busca com o que já estava no código; os caracteres seguintes vão para o termo.
  Digitar("12aé");
  EXPECT_TRUE(v.Busca.Visivel);
  EXPECT_TRUE(v.Busca.AbertoComTermo);
  EXPECT_EQ(v.Busca.Termo, "12aé");
  EXPECT_TRUE(v.Venda.CodigoDigitado.empty());
  Tecla(VK_ESCAPE); // aberta com termo: o Esc fecha
  EXPECT_FALSE(v.Busca.Visivel);
  // Depois de um "*", letras vão para o código.
  Digitar("2*ab");
  EXPECT_FALSE(v.Busca.Visivel);
  EXPECT_EQ(v.Venda.CodigoDigitado, "2*ab");
  // "*" no código vazio só abre o salão com o modo restaurante ligado (desligado aqui): vai para o código.
  v.Venda.CodigoDigitado.clear();
  Digitar("*");
  EXPECT_EQ(v.Venda.CodigoDigitado, "*");
  EXPECT_FALSE(v.Salao.Visivel);
}

} // namespace

namespace {
using namespace plat;

// Nenhuma tecla nem botão da tela de venda prende o caixa: depois de cada um, um Esc e o leitor passando um código
// com Enter põem o produto no carrinho. Vale na tela parada e numa venda com itens; o que ainda não existe neste
// caixa só avisa.
TEST_F(MapaDeTeclas, NenhumaTeclaNemBotaoPrendeOLeitor) {
  using Acao = std::function<void(TFormVenda &)>;
  const auto tecla = [this](int vk, ShiftState e = {}) { return [this, vk, e](TFormVenda &) { Tecla(vk, e); }; };
  const auto texto = [this](const char *s) { return [this, s](TFormVenda &) { Digitar(s); }; };
  const auto clique = [this](TRect (TFormVenda::*r)() const) {
    return [this, r](TFormVenda &v) {
      Pintar();
      const TRect b = (v.*r)();
      v.FormMouseDown((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
    };
  };
  const ShiftState shift{true, false, false}, ctrl{false, true, false};
  std::vector<std::pair<std::string, Acao>> acoes = {
      {"Backspace", tecla(VK_BACK)},
      {"Tab", tecla(VK_TAB)},
      {"Enter", tecla(VK_RETURN)},
      {"Esc", tecla(VK_ESCAPE)},
      {"cima", tecla(VK_UP)},
      {"baixo", tecla(VK_DOWN)},
      {"Delete", tecla(VK_DELETE)},
      {"Shift sozinho",
       [this](TFormVenda &) {
         Tecla(VK_SHIFT, {true, false, false});
         Soltar(VK_SHIFT);
       }},
      {"*", texto("*")},
      {"/", texto("/")},
      {"letra", texto("arroz")},
      {"acentuada", texto("é")},
      {"algarismos", texto("12")},
      {"botão pagar", clique(&TFormVenda::AreaPagar)},
      {"botão do envio", clique(&TFormVenda::AreaEnvio)},
      {"botão Atalhos", clique(&TFormVenda::AreaAtalhos)},
      {"legenda do cliente", clique(&TFormVenda::AreaLegenda)},
      {"uma linha do carrinho",
       [this](TFormVenda &v) {
         Pintar();
         v.FormMouseDown(100, v.AreaLista().Top + 30);
       }},
      // O relógio abre a pergunta do aniversário depois de 10 min parado com o carrinho vazio.
      {"onze minutos parado", [this](TFormVenda &) { Avancar(11 * 60 * 1000); }},
  };
  for (int f = 1; f <= 12; ++f) {
    acoes.push_back({"F" + std::to_string(f), tecla(VK_F1 + f - 1)});
    acoes.push_back({"Shift+F" + std::to_string(f), tecla(VK_F1 + f - 1, shift)});
    acoes.push_back({"Ctrl+F" + std::to_string(f), tecla(VK_F1 + f - 1, ctrl)});
  }
  const std::vector<std::pair<const char *, int>> estados = {{"tela parada", 0}, {"venda com itens", 2}};
  for (const auto &[estado, itens] : estados) {
    for (const auto &[nome, acao] : acoes) {
      SCOPED_TRACE(std::string(estado) + " / " + nome);
      TFormVenda &v = Abrir();
      for (int i = 0; i < itens; ++i)
        v.LancarCodigo("7894900011517");
      acao(v);
      Tecla(VK_ESCAPE);
      const size_t antes = v.Venda.Carrinho.size();
      Lancar("7891000100103");
      ASSERT_EQ(v.Venda.Carrinho.size(), antes + 1);
      EXPECT_EQ(v.Venda.Carrinho.back().Codigo, "7891000100103");
      EXPECT_FALSE(v.Aniversario.Aberto());
      venda.reset();
    }
  }
}

// A calculadora abre com "/" no código vazio e nunca toca a venda: um código passado nela com Enter vira conta, o
// carrinho fica como estava, e depois do Esc o leitor volta ao carrinho.
TEST_F(MapaDeTeclas, CalculadoraNaoMexeNaVenda) {
  TFormVenda &v = Abrir();
  v.LancarCodigo("7894900011517");
  const auto carrinho = v.Venda.Carrinho.size();
  const double total = v.Venda.Total();
  Digitar("12/");
  EXPECT_FALSE(v.Calc.Visivel); // com algo digitado, "/" é do código
  EXPECT_EQ(v.Venda.CodigoDigitado, "12/");
  v.Venda.CodigoDigitado.clear();
  Digitar("/");
  ASSERT_TRUE(v.Calc.Visivel);
  Lancar("7891000100103");
  EXPECT_EQ(v.Calc.Expressao, "7891000100103");
  Digitar("*2");
  Tecla(VK_RETURN);
  EXPECT_EQ(v.Calc.Expressao, "15782000200206");
  Tecla(VK_F1 + 1); // uma tecla que a calculadora não usa não chega à venda
  EXPECT_FALSE(v.Pagto.Visivel);
  EXPECT_EQ(v.Venda.Carrinho.size(), carrinho);
  EXPECT_EQ(v.Venda.Total(), total);
  EXPECT_TRUE(v.Venda.CodigoDigitado.empty());
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.Calc.Visivel);
  Lancar("7891000100103");
  EXPECT_EQ(v.Venda.Carrinho.size(), carrinho + 1);
}

// Cada botão da calculadora clicado pela janela (C, ⌫, =, ÷, ×) e as teclas Delete e Esc: o carrinho, o código e
// o total ficam como estavam.
TEST_F(MapaDeTeclas, CliquesDaCalculadoraNaoMexemNaVenda) {
  TFormVenda &v = Abrir();
  v.LancarCodigo("7894900011517");
  const auto carrinho = v.Venda.Carrinho.size();
  const double total = v.Venda.Total();
  Digitar("/");
  ASSERT_TRUE(v.Calc.Visivel);
  Pintar();
  const auto clicar = [&](int celula) {
    const TRect r = TPainelCalc::Geometria(v.Calc.TelaLargura, v.Calc.TelaAltura).Celulas[static_cast<size_t>(celula)];
    v.FormMouseDown((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    Pintar();
  };
  for (int celula : {12, 3, 13, 2, 14, 15, 1, 0, 4, 15, 16, 18}) // 1 × 2 ÷ 3 = ⌫ C 7 = 0 .
    clicar(celula);
  EXPECT_EQ(v.Calc.Expressao, "70.");
  Digitar("9");
  Tecla(VK_DELETE);
  EXPECT_EQ(v.Calc.Expressao, "");
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.Calc.Visivel);
  EXPECT_EQ(v.Venda.Carrinho.size(), carrinho);
  EXPECT_EQ(v.Venda.Total(), total);
  EXPECT_TRUE(v.Venda.CodigoDigitado.empty());
}

// A cobrança na altura dela: come as teclas antes das prévias do demo e da tela fiscal e é pintada por cima da tela
// fiscal, mas o clique vai antes à tela fiscal; o movimento do mouse segue para o pagamento que está embaixo.
TEST_F(MapaDeTeclas, CobrancaNaAlturaDelaEntreAsCamadas) {
  AlterarSessao([](TSessao &s) { s.VendedorId = "v1"; });
  TFormVenda &v = Abrir();
  v.LancarCodigo("7891000100103");
  Tecla(VK_F1 + 1);
  ASSERT_TRUE(v.Pagto.Visivel);
  TFormVendaTeste::Demo(v) = true;
  Tecla(VK_F1 + 10, {true, false, false}); // Shift+F11: a prévia da cobrança por cima do pagamento
  ASSERT_TRUE(v.Cobranca.Aberto());

  // Teclas: Shift+F10 (prévia do salão) e F11 (tela fiscal) ficam com a cobrança.
  EXPECT_EQ(Tecla(VK_F1 + 9, {true, false, false}), 0);
  EXPECT_FALSE(v.Salao.Visivel);
  EXPECT_EQ(Tecla(VK_F1 + 10), 0);
  EXPECT_FALSE(v.TelaFiscal.Aberto());
  v.TelaFiscal.Estado = TEstadoFiscal::Autorizada;
  EXPECT_EQ(Tecla(VK_RETURN), 0);
  EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Autorizada);
  ASSERT_TRUE(v.Cobranca.Aberto());

  // Pintura: o fundo do painel da cobrança fica limpo por cima do escuro da tela fiscal.
  const TGeometriaCobranca g = GeometriaCobranca(InstantaneoCobranca(), v.Largura(), v.Altura());
  EXPECT_EQ(Pintar()->PixelAt(g.Painel.Left + 5, v.Altura() / 2) & 0xFFFFFF, 0xF7FBFEu);

  // Clique: a tela fiscal come o clique no Esc da cobrança; fechada ela, o mesmo clique cancela.
  const int x = (g.Esc.Left + g.Esc.Right) / 2, y = (g.Esc.Top + g.Esc.Bottom) / 2;
  v.FormMouseDown(x, y);
  EXPECT_TRUE(v.Cobranca.Aberto());
  v.TelaFiscal.Estado = TEstadoFiscal::Nada;

  // Movimento: o pagamento embaixo acompanha o mouse, a cobrança não o toma.
  const TGeometriaPagto gp = v.Pagto.Geometria(v.Pagto.TelaLargura, v.Pagto.TelaAltura);
  v.FormMouseMove((gp.Formas[1].Left + gp.Formas[1].Right) / 2, (gp.Formas[1].Top + gp.Formas[1].Bottom) / 2);
  EXPECT_EQ(v.Pagto.FormaSob, 1);

  Pintar();
  v.FormMouseDown(x, y);
  EXPECT_FALSE(v.Cobranca.Aberto());
  EXPECT_TRUE(v.Pagto.Visivel);
}

// A cozinha pela janela: o toque num item vale quando o botão sobe, e um arrasto não toca.
TEST_F(MapaDeTeclas, CozinhaTocaNaSubidaEArrastoNaoToca) {
  TFormVenda &v = Abrir();
  TFormVendaTeste::Demo(v) = true;
  Tecla(VK_F1 + 8, {true, false, false});
  ASSERT_TRUE(v.Kds.Visivel);
  const auto centro = [&v](int &x, int &y) {
    for (const auto &a : v.Kds.Alvos)
      if (a.acao == 3 && a.id == "demo-k1") {
        x = (a.r.Left + a.r.Right) / 2;
        y = (a.r.Top + a.r.Bottom) / 2;
        return true;
      }
    return false;
  };
  int x = 0, y = 0;
  Pintar();
  ASSERT_TRUE(centro(x, y));
  v.Janela.OnMouseDown(MouseButton::Left, x, y, {});
  v.Janela.OnMouseMove(x, y - 40);
  v.Janela.OnMouseUp(MouseButton::Left, x, y - 40, {});
  EXPECT_TRUE(v.Kds.sobreposicao.empty());
  Pintar();
  ASSERT_TRUE(centro(x, y));
  v.Janela.OnMouseDown(MouseButton::Left, x, y, {});
  EXPECT_TRUE(v.Kds.sobreposicao.empty());
  v.Janela.OnMouseUp(MouseButton::Left, x, y, {});
  EXPECT_EQ(v.Kds.sobreposicao["demo-k1"].estado, "preparando");
  v.Kds.Fechar();
}

// A consulta de peso da busca usa a balança só ligada nas configurações e recebendo peso; senão vale o digitado.
TEST_F(MapaDeTeclas, ConsultaDePesoLeABalancaRecebendoPeso) {
  TFormVenda &v = Abrir();
  ASSERT_TRUE(v.Busca.BalancaConectada && v.Busca.PesoBalanca);
  EXPECT_FALSE(v.Busca.BalancaConectada());
  ProcessarBytesBalanca("  1.250kg\r\n", true);
  EXPECT_TRUE(v.Busca.BalancaConectada());
  EXPECT_NEAR(v.Busca.PesoBalanca(), 1.25, 1e-9);
  TConfig c = Config();
  c.BalancaAtiva = false;
  DefinirConfig(c);
  EXPECT_FALSE(v.Busca.BalancaConectada());
  c.BalancaAtiva = true;
  DefinirConfig(c);
  LimparEstadoBalanca();
}

// Sem o leitor da balança, nenhuma faixa vermelha num caixa sem balança (a configuração padrão a diz ligada).
TEST_F(MapaDeTeclas, SemLeitorDaBalancaNaoHaFaixa) {
  TFormVenda &v = Abrir();
  for (int i = 0; i < 20; ++i)
    Avancar(500);
  EXPECT_TRUE(TFormVendaTeste::ProblemaBalanca(v).empty());
}

} // namespace
