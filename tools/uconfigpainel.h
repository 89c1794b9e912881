// Configurações do caixa (F7): impressora, papel, QR, letra, balança, maquininha e a partida com o sistema.
// Cada mudança é gravada na hora (SalvarConfig); não há botão de salvar nem desfazer.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>
#include <vector>

// Uma porta da lista do "Conectar balança": o caminho que se grava, exatamente como o leitor da balança o deu, e o
// que a linha mostra (um nome de /dev/serial/by-id vem com o destino).
struct TPortaConfig {
  std::string Caminho, Rotulo;
};
// As portas do leitor da balança: cada caminho uma vez, como veio (nada de maiúsculas), os de dispositivo antes
// dos de /dev/serial em ordem natural (ttyUSB2 antes de ttyUSB10). descricoes pode ser menor que portas.
std::vector<TPortaConfig> MontarPortasConfig(const std::vector<std::string> &portas,
                                             const std::vector<std::string> &descricoes);
// A velocidade digitada: só as padrão que a porta serial ajusta (1200 … 115200); o resto, vazio e 0 inclusive, 9600.
int VelocidadeConfig(const std::string &texto);

// A partida automática do caixa com a sessão do usuário (a entrada do autostart).
bool LerInicioComWindows();
// Liga ou desliga; false com o motivo.
bool GravarInicioComWindows(bool ligar, std::string &erro);

// O que o painel pede à balança e às listas da máquina. Vazio = a função de verdade; os testes trocam.
struct TLigacoesConfig {
  std::function<void(const std::string &porta, int velocidade)> IniciarBalanca;
  std::function<void()> PararBalanca;
  std::function<int()> EstadoBalanca; // 0 … 4, como TEstadoBalanca
  std::function<double(bool &estavel)> PesoAtual;
  std::function<void(std::vector<std::string> &)> ListarImpressoras;
  std::function<std::vector<std::string>(std::vector<std::string> *descricoes)> ListarPortas;
};

struct TConfig;

class TPainelConfig : public TPainel {
public:
  // Itens clicáveis (item_sob_mouse); 0 nenhum.
  enum : int {
    kNenhum = 0,
    kChave = 1,             // + n da chave (0 … 4)
    kLargura = 10,          // + 0 … 2
    kQr = 20,               // + 0 … 2
    kLetra = 30,            // + 0 … 1
    kMarca = 40,            // caixa da marca
    kImpressora = 41,       // caixa da impressora
    kTestar = 42,           // "Testar impressão"
    kBotaoBalanca = 43,     // "Conectar balança" / "Desconectar"
    kVelocidade = 44,       // caixa da velocidade
    kLinhaImpressora = 100, // + linha (0 = padrão do sistema)
    kLinhaMarca = 200,      // + 0 … 3
    kLinhaPorta = 300,      // + linha
    kCancelarPorta = 999,
  };
  static constexpr int kChaves = 5;

  // ---- estado ----
  std::vector<std::string> Impressoras;
  std::vector<TPortaConfig> Portas;
  int Rolagem = 0; // pixels, nunca abaixo de 0
  int AlturaConteudo = 0;
  bool InicioComSistema = false; // a entrada da partida automática existe
  bool ListaImpressorasAberta = false, ListaMarcasAberta = false, EscolhaPortaAberta = false, EditandoBaud = false;
  std::string BaudTexto; // até 6 dígitos
  int MouseX = -1, MouseY = -1;
  int ItemSobMouse = kNenhum;
  std::string MensagemImpressao;
  bool ImpressaoOk = false;
  // A partida automática que não mudou: a faixa âmbar debaixo das chaves.
  std::string MensagemInicio;
  // O número do caixa, só mostrado (a janela o entrega a cada abertura).
  std::string Caixa;
  // Modo de exemplo: nada sai na impressora.
  bool Demo = false;
  // Repintar: a janela liga.
  std::function<void()> AoAlterar;
  // O painel fechou (Esc): a janela repinta.
  std::function<void()> AoFechar;
  TLigacoesConfig Ligacoes;

  void Abrir(const std::string &caixa);
  void Abrir() override { Abrir(Caixa); }
  void Fechar() override;
  // Um clique à esquerda do painel: com a velocidade em edição, aplica a velocidade e fica; senão fecha.
  void CliqueFora() override;
  bool EditandoVelocidade() const { return EditandoBaud; }
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  bool MouseWheel(int delta) override;
  bool MouseMove(int x, int y) override;
  bool SobreBotao() const override { return ItemSobMouse != kNenhum; }
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;

  void AlternarOpcao(int n);
  void TestarImpressao();
  void CarregarPortasConfig();
  // O retângulo do item na última geometria (o da pintura e do mouse); vazio quando não aparece.
  TRect Retangulo(int item) const;
  // Os itens clicáveis agora, um por linha ("<código> <esq> <topo> <dir> <base> <texto da linha>"), e o estado
  // da partida automática e da balança: o que um teste de fora precisa para clicar e conferir.
  std::string DescreverItens() const;

  // Os textos da linha de baixo de cada chave e o rótulo, na ordem em que são desenhadas.
  struct TChave {
    int n;
    const char *Rotulo, *Ligada, *Desligada;
  };
  static const TChave kOrdemChaves[kChaves];
  // A lista de marcas e o protocolo de cada uma.
  static const char *const kMarcas[4];
  static const char *const kProtocolos[4];

private:
  // Onde cada coisa fica, para a pintura e para o mouse: a página rola, as listas ficam por cima.
  struct TItem {
    int Codigo;
    TRect Ret;     // o que o mouse acerta (cortado pela parte que aparece)
    TRect Inteiro; // o que a pintura desenha
  };
  struct TGeometria {
    TRect Painel{}, Pagina{}; // Pagina: a faixa visível da página, abaixo do cabeçalho
    std::vector<TItem> ItensPagina, ItensLista;
    TRect Lista{}, Escolha{}; // a lista aberta e a caixa do "Conectar balança"
    int Altura = 0;           // da página inteira, sem rolagem
    // Alturas dos títulos e textos da página (já rolados).
    int YCaixa = 0, YChaves = 0, YMensagemInicio = 0, YImpressora = 0, YEstadoImpressora = 0, YDicaImpressora = 0,
        YMensagem = 0, YLargura = 0, YDicaLargura = 0, YQr = 0, YDicaQr = 0, YLetra = 0, YDicaLetra = 0, YBalanca = 0,
        YPeso = 0, YEstadoBalanca = 0, YDicaBalanca = 0;
  };
  TGeometria Geometria(int w, int h) const;
  int ItemEm(int x, int y) const;
  void LimitarRolagem();
  void AplicarVelocidade();
  // A balança pela ligação do teste, ou a de verdade.
  void Iniciar(const TConfig &c);
  void Parar();
  void EscolherPorta(const TPortaConfig &porta);
  void MudouInicio(bool ligar);
  void Alterou();
  int largura_ = 1024, altura_ = 768; // da última pintura
  std::string emUso_;                 // a impressora que recebe os trabalhos agora
  // O botão da balança é "Desconectar": balança ligada e o leitor com a porta aberta (estado 2 … 4).
  bool Conectada() const;
  int Estado() const;
};
