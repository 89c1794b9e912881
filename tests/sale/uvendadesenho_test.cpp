#include "ambiente_venda.h"

#include "core/auth/ulogo.h"
#include "platform/picture.h"

#include <chrono>
#include <filesystem>

namespace {
using namespace plat;

// As capturas ficam na pasta de build, para abrir e olhar depois de cada rodada.
std::string Artefato(const std::string &nome) {
  const std::filesystem::path pasta = std::filesystem::path(TARVIO_BIN).parent_path() / "artefatos" / "venda";
  std::filesystem::create_directories(pasta);
  return (pasta / nome).string();
}

// Pixels do retângulo que fogem da cor de fundo dada (texto, ícones, bordas).
int PixelsDiferentes(const Canvas &c, const TRect &r, uint32_t fundo) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if ((c.PixelAt(x, y) & 0xFFFFFF) != fundo)
        ++n;
  return n;
}

class Desenho : public AmbienteVenda {};

TEST_F(Desenho, GeometriaDasSecoes) {
  TFormVenda &v = Abrir();
  EXPECT_EQ(v.LarguraColunaEsquerda(), 256);
  v.Janela.SetBounds(0, 0, 800, 600);
  EXPECT_EQ(v.LarguraColunaEsquerda(), 240);
  v.Janela.SetBounds(0, 0, 1920, 1080);
  EXPECT_EQ(v.LarguraColunaEsquerda(), 380);
  const TRect a = v.AreaCarrinho();
  EXPECT_EQ(a.Top, 84);
  EXPECT_EQ(a.Bottom, 1080 - 101);
  // Um aviso da balança empurra o corpo e as linhas 40 px para baixo.
  v.LancarCodigo("7891000100103");
  const int antes = v.AreaLinha(0).Top;
  TFormVendaTeste::AbaixoDoZero(v) = true;
  EXPECT_EQ(v.AlturaFaixaBalanca(), 40);
  EXPECT_EQ(v.AreaLinha(0).Top, antes + 40);
  // O botão de excluir fica dentro da linha, 32 px de altura, centrado.
  const TRect l = v.AreaLinha(0), x = v.AreaExcluir(0);
  EXPECT_EQ(x.Right, l.Right - 12);
  EXPECT_EQ(x.Bottom - x.Top, 32);
  EXPECT_EQ((x.Top + x.Bottom) / 2, (l.Top + l.Bottom) / 2);
}

TEST_F(Desenho, TelaLivreComHoraERodape) {
  TFormVenda &v = Abrir();
  auto c = Pintar();
  ASSERT_TRUE(c->WritePng(Artefato("venda-livre-1024x768.png")));
  // Cabeçalho, linha de código e rodapé no azul da tela.
  EXPECT_EQ(c->PixelAt(500, 2) & 0xFFFFFF, 0x2E9CDBu);
  EXPECT_EQ(c->PixelAt(5, 80) & 0xFFFFFF, 0x2E9CDBu);
  // O total (R$ 0,00) está escrito no botão de pagar.
  ASSERT_GT(v.AreaPagar().Right, v.AreaPagar().Left);
  EXPECT_GT(PixelsDiferentes(*c, v.AreaPagar(), 0x3EA2DD), 200);
  // "Caixa Livre" ocupa o meio da área do carrinho.
  const TRect a = v.AreaCarrinho();
  EXPECT_GT(PixelsDiferentes(*c, {a.Left + 40, a.Top + 100, a.Right - 40, a.Bottom - 100}, 0xFFFFFF), 2000);
}

TEST_F(Desenho, CarrinhoDeDozeLinhas) {
  TFormVenda &v = Abrir();
  const char *codigos[] = {"7891000100103", "7894900011517", "2001230029950", "2678900012508"};
  for (int i = 0; i < 12; ++i)
    v.LancarCodigo(codigos[i % 4]);
  ASSERT_EQ(v.Venda.Carrinho.size(), 12u);
  v.Venda.Identidade.TipoDocumento = "CPF";
  v.Venda.Identidade.Documento = "52998224725";
  auto c = Pintar();
  ASSERT_TRUE(c->WritePng(Artefato("venda-12-linhas-1024x768.png")));
  // O total em branco e o selo com o número de linhas no botão de pagar.
  EXPECT_GT(PixelsDiferentes(*c, v.AreaPagar(), 0x43A6DF), 500);
  // A linha selecionada (a última) aparece com o fundo de seleção.
  const TRect ultima = v.AreaLinha(11);
  EXPECT_EQ(c->PixelAt(ultima.Left + 4, ultima.Top + 34) & 0xFFFFFF, 0xDCEFFBu);
  // O cabeçalho ganhou o botão de tirar o cliente, e a legenda tem clique.
  EXPECT_GT(v.AreaTirar().Right, v.AreaTirar().Left);
  EXPECT_GT(v.AreaLegenda().Right, v.AreaLegenda().Left);
}

TEST_F(Desenho, CursorPisca) {
  TFormVenda &v = Abrir();
  Digitar("789");
  auto aceso = Pintar();
  Avancar(600); // o cursor fica aceso nos primeiros 550 ms de cada segundo
  TFormVendaTeste::AvisoTexto(v).clear();
  auto apagado = Pintar();
  // Só a coluna do cursor muda: 2 px de largura, 30 de altura, dentro da linha de código.
  int n = 0, minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
  for (int y = 0; y < v.Altura(); ++y)
    for (int x = 0; x < v.Largura(); ++x)
      if (aceso->PixelAt(x, y) != apagado->PixelAt(x, y)) {
        ++n;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  ASSERT_GT(n, 0);
  EXPECT_LE(maxX - minX, 1);
  EXPECT_EQ(maxY - minY, 29);
  EXPECT_GE(minY, 36);
  EXPECT_LT(maxY, 84);
  EXPECT_GT(minX, v.Largura() / 2); // depois do texto centrado
}

TEST_F(Desenho, AberturaVisivelPintaSoEla) {
  TFormVenda &v = Abrir();
  v.Abertura.Abrir();
  auto c = Pintar();
  // A tela de abertura cobre a janela inteira: nada da venda aparece atrás.
  EXPECT_EQ(c->PixelAt(500, 2), 0xFFF4F6F9u);
  EXPECT_EQ(c->PixelAt(v.Largura() - 10, v.Altura() - 10), 0xFFF4F6F9u);
}

TEST_F(Desenho, AvisoLongoCortadoComReticencias) {
  TFormVenda &v = Abrir();
  v.Avisar(std::string(400, 'x'));
  auto c = Pintar();
  // A caixa do aviso não passa de 80% da largura.
  const int y = v.Altura() - 160;
  int esquerda = -1, direita = -1;
  for (int x = 0; x < v.Largura(); ++x)
    if ((c->PixelAt(x, y) & 0xFFFFFF) == 0x1A1A1Au) {
      if (esquerda < 0)
        esquerda = x;
      direita = x;
    }
  ASSERT_GE(esquerda, 0);
  EXPECT_LE(direita - esquerda + 1, v.Largura() * 8 / 10);
}

} // namespace

namespace {
// O clique acha o que a pintura desenhou: a pintura e o mouse usam a mesma geometria.
TEST_F(Desenho, CliqueNoQueFoiPintado) {
  TFormVenda &v = Abrir();
  Pintar();
  // O botão Atalhos abre a ajuda; o clique na legenda abre a escolha de cliente.
  v.FormMouseDown((v.AreaAtalhos().Left + v.AreaAtalhos().Right) / 2,
                  (v.AreaAtalhos().Top + v.AreaAtalhos().Bottom) / 2);
  EXPECT_TRUE(v.Atalhos.Visivel);
  Tecla(plat::VK_ESCAPE);
  EXPECT_FALSE(v.Atalhos.Visivel);
  TFormVendaTeste::AvisoTexto(v).clear();
  v.FormMouseDown(v.AreaLegenda().Left + 2, 18);
  EXPECT_TRUE(v.ClientePick.Visivel);
  Tecla(plat::VK_ESCAPE);
  EXPECT_FALSE(v.ClientePick.Visivel);
  // Com cliente, o X ao lado da legenda tira o cliente.
  v.LancarCodigo("52998224725");
  Pintar();
  ASSERT_GT(v.AreaTirar().Right, v.AreaTirar().Left);
  v.FormMouseDown(v.AreaTirar().Left + 4, 18);
  EXPECT_TRUE(v.Venda.Identidade.Documento.empty());
  // O mouse sobre uma linha e sobre o botão de pagar marca o realce.
  v.LancarCodigo("7891000100103");
  Pintar();
  const TRect l = v.AreaLinha(0);
  v.FormMouseMove(l.Left + 10, l.Top + 10);
  EXPECT_EQ(TFormVendaTeste::LinhaSobMouse(v), 0);
  v.FormMouseMove(v.AreaPagar().Left + 10, v.AreaPagar().Top + 10);
  EXPECT_EQ(TFormVendaTeste::LinhaSobMouse(v), -1);
  EXPECT_TRUE(TFormVendaTeste::SobrePagar(v));
}

// Os botões do cabeçalho e do rodapé valem antes de qualquer pintura, e o aviso da fila fica onde foi pintado.
TEST_F(Desenho, BotoesSemPinturaEOAvisoDaFilaOndeFoiPintado) {
  TFormVenda &v = Abrir();
  const TRect atalhos = v.AreaAtalhos();
  v.FormMouseDown((atalhos.Left + atalhos.Right) / 2, (atalhos.Top + atalhos.Bottom) / 2);
  EXPECT_TRUE(v.Atalhos.Visivel);
  Tecla(plat::VK_ESCAPE);
  EXPECT_EQ(v.AreaEnvio().Right, v.AreaEnvio().Left); // sem vendas presas, sem aviso
  TFormVendaTeste::VendasNaFila(v) = 3;
  const TRect envio = v.AreaEnvio();
  ASSERT_GT(envio.Right, envio.Left);
  EXPECT_GT(envio.Left, atalhos.Right);
  EXPECT_LT(envio.Right, v.AreaPagar().Left);
  auto c = Pintar();
  // O amarelo do aviso cobre o meio da área e não passa dela.
  EXPECT_EQ(c->PixelAt(envio.Left + 4, (envio.Top + envio.Bottom) / 2) & 0xFFFFFF, 0xFFB900u);
  EXPECT_NE(c->PixelAt(envio.Right + 3, (envio.Top + envio.Bottom) / 2) & 0xFFFFFF, 0xFFB900u);
  TFormVendaTeste::AvisoTexto(v).clear();
  v.FormMouseDown(envio.Left + 4, (envio.Top + envio.Bottom) / 2);
  EXPECT_NE(TFormVendaTeste::AvisoTexto(v).find("20 em 20 segundos"), std::string::npos)
      << TFormVendaTeste::AvisoTexto(v);
}

// Um cartão solto só fica com o clique dentro dele; a tela fiscal fica com todos.
TEST_F(Desenho, CliqueAtravessaOCartaoSoltoENaoATelaFiscal) {
  TFormVenda &v = Abrir();
  v.Festa.Mostrar(1, plat::GetTickCount64(), 60000);
  Pintar();
  const TRect cartao = TCartaoFesta::Caixa(v.Largura(), v.Altura()), atalhos = v.AreaAtalhos();
  v.FormMouseDown(cartao.Left + 5, cartao.Top + 5);
  EXPECT_TRUE(v.Festa.Aberto());
  v.FormMouseDown((atalhos.Left + atalhos.Right) / 2, (atalhos.Top + atalhos.Bottom) / 2);
  EXPECT_TRUE(v.Atalhos.Visivel);
  EXPECT_TRUE(v.Festa.Aberto());
  Tecla(plat::VK_ESCAPE);
  v.TelaFiscal.Falhou("x");
  Pintar();
  v.FormMouseDown((atalhos.Left + atalhos.Right) / 2, (atalhos.Top + atalhos.Bottom) / 2);
  EXPECT_FALSE(v.Atalhos.Visivel);
  EXPECT_TRUE(v.TelaFiscal.Aberto());
}

// O logo guardado é lido na abertura só quando é do tamanho preparado; um arquivo hostil (de uma versão antiga ou
// posto à mão) não prende a abertura, some com um evento e não volta a ser lido na partida seguinte.
TEST_F(Desenho, LogoHostilNaoPrendeAAberturaESomeDaPasta) {
  AlterarSessao([](TSessao &s) { s.EmpresaId = "loja-l"; });
  const std::string base = PastaDados() + "logo-loja-l";
  const auto ler = [](const char *nome) {
    std::string d;
    EXPECT_TRUE(plat::ReadFile(std::string(TARVIO_IMAGENS) + "/" + nome, d)) << nome;
    return d;
  };
  struct Caso {
    const char *oque, *ext, *imagem;
  };
  for (const Caso &k : std::vector<Caso>{{"jpeg de passadas vazias no .jpg", ".jpg", "progressivo_vazio_grande.jpg"},
                                         {"jpeg de passadas vazias no .png", ".png", "progressivo_vazio_grande.jpg"},
                                         {"png com bloco de texto gigante", ".png", "texto_gigante.png"}}) {
    SCOPED_TRACE(k.oque);
    ASSERT_TRUE(plat::WriteFileAtomic(base + k.ext, ler(k.imagem)));
    const auto inicio = std::chrono::steady_clock::now();
    TFormVenda &v = Abrir();
    // A abertura de sempre; sem o limite, a primeira leva minutos.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count(), 5.0);
    EXPECT_TRUE(TFormVendaTeste::LogoLoja(v).Empty());
    EXPECT_FALSE(plat::FileExists(base + ".png"));
    venda.reset();
    plat::DeleteFile(base + ".jpg");
  }
  // O logo preparado (PNG pequeno) aparece.
  plat::Picture jpg;
  ASSERT_TRUE(jpg.LoadFromFile(std::string(TARVIO_IMAGENS) + "/vermelho_azul.jpg"));
  std::string png;
  ASSERT_TRUE(jpg.EncodePng(png));
  ASSERT_TRUE(plat::WriteFileAtomic(base + ".png", png));
  EXPECT_EQ(TFormVendaTeste::LogoLoja(Abrir()).Width(), 16);
}
} // namespace
