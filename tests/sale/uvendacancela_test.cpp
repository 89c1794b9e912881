// O cancelamento de uma venda finalizada pela janela, contra o servidor substituto: ainda na fila (só o caixa; o
// enviador a sobe cancelada), já subida (o servidor primeiro), com NFC-e (a SEFAZ uma vez só), as recusas que deixam
// o registro como estava, o disco cheio depois do servidor ou da SEFAZ, o movimento que nunca dobra e o pedido ao
// celular fechado como liberado pelo código.
#include "ambiente_venda.h"

#include "backend/teste/uservidorteste.h"
#include "core/auth/ucelular.h"
#include "core/auth/uhash.h"
#include "core/auth/uliberacao.h"
#include "core/uconfig.h"
#include "data/uenviador.h"
#include "platform/keys.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char *kLoja = "loja-t";
constexpr const char *kSenha = "caixa123"; // a do usuário de teste, dono da loja

class CancelaVenda : public AmbienteVenda {
protected:
  standin::TServidorTeste s;
  TEnderecos enderecosAntes;

  void SetUp() override {
    AmbienteVenda::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    enderecosAntes = Enderecos();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirEnderecos({s.Url(), s.Url(), "", standin::TServidorTeste::ArquivoCa()});
    const auto t = s.Entrar("caixa@tarvio.test", kSenha);
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    s.Semear({{"tabelas",
               {{"empresas", {{{"id", kLoja}, {"nome", "Mercado Teste"}}}},
                {"usuarios_empresa", {{{"user_id", t.usuarioId}, {"empresa_id", kLoja}, {"papel", "dono"}}}}}}});
    AlterarSessao([&](TSessao &x) {
      x.Token = t.acesso;
      x.Refresh = t.refresh;
      x.UsuarioId = t.usuarioId;
      x.EmpresaId = kLoja;
      x.VendedorId = "v1";
    });
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
    ASSERT_TRUE(AbrirTurno("001", 100));
  }
  void TearDown() override {
    EsperarImpressaoLivre();
    PararImpressao();
    DefinirGravacaoRegistro(nullptr);
    DefinirLeitorNomeImpressora(nullptr);
    plat::DeleteFile(PastaDados() + std::string("turno-") + kLoja + ".json");
    CarregarTurno();
    DefinirEnderecos(enderecosAntes);
    MarcarRede(true);
    EsperarFiosAbandonados();
    DefinirDiferencaRelogio(0);
    AmbienteVenda::TearDown();
  }

  // Uma venda de 2 × 4,99 em dinheiro, número 7, na fila.
  std::string Venda(const std::string &ref) {
    TDadosRegistro d;
    d.ClientRef = ref;
    d.EmpresaId = kLoja;
    d.VendedorId = "v1";
    d.Caixa = "001";
    d.CriadoEm = AgoraUtcIso();
    d.Itens = {{"p1", "", "Leite Integral 1L", "UN", 4.99, 2}};
    d.Pagamentos = {{TFormaPagamento::Dinheiro, 9.98, 10, 0.02}};
    d.Subtotal = d.Total = 9.98;
    d.Cupom = 7;
    std::string caminho, erro;
    EXPECT_TRUE(GravarRegistroVenda(PastaFila(), ref, MontarRegistroVenda(d), caminho, erro)) << erro;
    return caminho;
  }
  static json Ler(const std::string &caminho) {
    std::string texto;
    plat::ReadFile(caminho, texto);
    return json::parse(texto, nullptr, false);
  }
  // Onde está a venda: fila, enviadas ou nenhum; e quantas cópias há nas duas pastas.
  static int Copias(const std::string &ref) {
    int n = 0;
    for (const std::string &pasta : {PastaFila(), PastaFila() + "enviadas/"}) {
      std::error_code ec;
      for (const auto &e : fs::directory_iterator(pasta, ec))
        n += e.path().filename().string().rfind(ref + ".json", 0) == 0;
    }
    return n;
  }
  static json Registro(const std::string &ref) {
    const json f = Ler(PastaFila() + ref + ".json");
    return f.is_object() ? f : Ler(PastaFila() + "enviadas/" + ref + ".json");
  }
  static int MovimentosCancelamento() {
    int n = 0;
    for (const std::string &nome : ListarFila(PastaFila(), ".mov"))
      n += Ler(PastaFila() + nome).value("tipo", "") == "cancelamento_venda";
    return n;
  }
  json PedidoNoServidor(const std::string &ref) {
    for (const json &p : s.Tabela("pedidos"))
      if (p.value("client_ref", "") == ref)
        return p;
    return json();
  }
  void Subir() {
    UmaPassada();
    UmaPassada();
  }
  // Os bytes do registro, onde estiver.
  static std::string Bytes(const std::string &ref) {
    std::string texto;
    if (!plat::ReadFile(PastaFila() + ref + ".json", texto))
      plat::ReadFile(PastaFila() + "enviadas/" + ref + ".json", texto);
    return texto;
  }
  // Nenhuma regravação de registro passa até DefinirGravacaoRegistro(nullptr).
  static void DiscoCheio() {
    DefinirGravacaoRegistro([](const std::string &, std::string_view, std::string *erro) {
      if (erro)
        *erro = "No space left on device";
      return false;
    });
  }
};

TEST_F(CancelaVenda, NaFilaSoNoCaixaEUmaVezSo) {
  const std::string ref = "c1a00000-0000-4000-8000-000000000001";
  const std::string arquivo = Venda(ref);
  TFormVenda &v = Abrir();
  s.LimparLog();
  spooler.ClearCalls();
  std::string msg;
  ASSERT_TRUE(v.CancelarVendaFeita(arquivo, "  cliente desistiu ", kSenha, msg)) << msg;
  const json r = Registro(ref);
  EXPECT_EQ(r["pedido"]["status"], "cancelado");
  EXPECT_EQ(r["local"]["cancelamento"]["motivo"], "cliente desistiu");
  EXPECT_FALSE(r["local"]["cancelamento"]["quem"].get<std::string>().empty());
  EXPECT_EQ(r["local"]["cancelamento"]["codigo"], "");
  EXPECT_EQ(Copias(ref), 1);
  EXPECT_EQ(s.Chamadas("cancelar_venda_pdv"), 0); // nunca subiu: o servidor não é chamado
  EXPECT_EQ(MovimentosCancelamento(), 1);
  EsperarImpressaoLivre();
  const std::string papel = spooler.Data();
  EXPECT_NE(papel.find("VENDA CANCELADA"), std::string::npos);
  EXPECT_NE(papel.find("Venda no 7 das 14:00"), std::string::npos);
  EXPECT_NE(papel.find("Motivo: cliente desistiu"), std::string::npos);

  // De novo: já cancelada, nada muda.
  EXPECT_FALSE(v.CancelarVendaFeita(arquivo, "cliente desistiu", kSenha, msg));
  EXPECT_EQ(msg, "Esta venda já está cancelada.");
  EXPECT_EQ(MovimentosCancelamento(), 1);

  // O enviador sobe a venda já cancelada, uma vez; o fechamento conta a venda uma vez, sem o dinheiro.
  Subir();
  const json p = PedidoNoServidor(ref);
  ASSERT_TRUE(p.is_object());
  EXPECT_EQ(p["status"], "cancelado");
  EXPECT_EQ(p["total"], 9.98);
  EXPECT_EQ(s.Chamadas("cancelar_venda_pdv"), 0);
  EXPECT_EQ(Copias(ref), 1);
  EXPECT_TRUE(fs::exists(PastaFila() + "enviadas/" + ref + ".json"));
  TResumoTurno resumo;
  CalcularResumoTurno(resumo);
  EXPECT_EQ(resumo.vendas, 0);
  EXPECT_EQ(resumo.vendas_canceladas, 1);
  EXPECT_DOUBLE_EQ(resumo.valor_vendas_canceladas, 9.98);
  TValoresFormas esperado;
  double fiado = 0, total = 0;
  int quantidade = 0;
  CalcularEsperadoFechamento(esperado, fiado, total, quantidade);
  EXPECT_DOUBLE_EQ(esperado[0], 100); // só o troco inicial
  EXPECT_EQ(quantidade, 0);
  // O F4 pula a venda cancelada.
  v.ReimprimirUltima();
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Ainda não há venda para reimprimir neste caixa.");
}

TEST_F(CancelaVenda, JaSubidaCancelaNoServidorAntes) {
  const std::string ref = "c1a00000-0000-4000-8000-000000000002";
  const std::string arquivo = Venda(ref);
  Subir();
  ASSERT_EQ(PedidoNoServidor(ref).value("status", ""), "concluido");
  TFormVenda &v = Abrir();
  std::string msg;

  // As recusas do servidor deixam o registro e o turno como estavam.
  struct Caso {
    const char *nome;
    const char *metodo, *caminho;
    standin::Falha falha;
    const char *mensagem;
  };
  standin::Falha semResposta;
  semResposta.recusar = true;
  const std::vector<Caso> casos = {
      {"busca sem resposta", "GET", "/rest/v1/pedidos", semResposta,
       "Sem internet: esta venda já subiu ao servidor e o cancelamento precisa dele. Tente quando a internet voltar."},
      {"busca vazia", "GET", "/rest/v1/pedidos", {200, "[]"}, "Não achei esta venda no servidor."},
      {"cancelar sem resposta", "POST", "/rest/v1/rpc/cancelar_venda_pdv", semResposta,
       "Sem internet: não consegui cancelar no servidor agora."},
      {"cancelar recusado",
       "POST",
       "/rest/v1/rpc/cancelar_venda_pdv",
       {200, "\"erro: pedido travado\""},
       "O servidor não cancelou esta venda. pedido travado"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    s.LimparFalhas();
    MarcarRede(true); // a falha anterior deixaria a tela 60 s sem rede
    s.FalharProximas(c.metodo, c.caminho, 1, c.falha);
    EXPECT_FALSE(v.CancelarVendaFeita(arquivo, "cliente desistiu", kSenha, msg));
    EXPECT_EQ(msg, c.mensagem);
    EXPECT_EQ(Registro(ref)["pedido"]["status"], "concluido");
    EXPECT_EQ(MovimentosCancelamento(), 0);
  }
  s.LimparFalhas();
  MarcarRede(true);

  // O disco cheio depois do servidor: o registro fica intacto; a nova tentativa termina e não dobra nada.
  const std::string antes = Bytes(ref);
  DiscoCheio();
  EXPECT_FALSE(v.CancelarVendaFeita(arquivo, "cliente desistiu", kSenha, msg));
  EXPECT_EQ(msg, "Não consegui cancelar agora. (No space left on device)");
  EXPECT_EQ(Bytes(ref), antes);
  EXPECT_EQ(Copias(ref), 1);
  EXPECT_EQ(PedidoNoServidor(ref)["status"], "cancelado");
  DefinirGravacaoRegistro(nullptr);
  ASSERT_TRUE(v.CancelarVendaFeita(arquivo, "cliente desistiu", kSenha, msg)) << msg;
  EXPECT_EQ(Registro(ref)["pedido"]["status"], "cancelado");
  EXPECT_EQ(PedidoNoServidor(ref)["cancelamentos"], 1);
  EXPECT_EQ(MovimentosCancelamento(), 1);
  EXPECT_EQ(Copias(ref), 1);
  EXPECT_TRUE(fs::exists(PastaFila() + "enviadas/" + ref + ".json"));
}

// Com NFC-e: o motivo conta caracteres (13 letras com dois acentos são 15 bytes e não passam); a nota é cancelada na
// SEFAZ uma vez só, e o registro diz "cancelada".
TEST_F(CancelaVenda, ComNotaAMotivoEmCaracteresESefazUmaVez) {
  const std::string ref = "c1a00000-0000-4000-8000-000000000003";
  const std::string arquivo = Venda(ref);
  Subir();
  const std::string pedidoId = PedidoNoServidor(ref).value("id", "");
  ASSERT_FALSE(pedidoId.empty());
  s.Semear(
      {{"tabelas", {{"nfce_notas", {{{"empresa_id", kLoja}, {"pedido_id", pedidoId}, {"status", "autorizada"}}}}}}});
  ASSERT_TRUE(GravarLocal(arquivo, {{"nfce", "autorizada"}, {"pedido_id", pedidoId}}));
  TFormVenda &v = Abrir();
  std::string msg;
  const std::string curto = "cliente não é"; // 13 caracteres, 15 bytes
  ASSERT_EQ(curto.size(), 15u);
  for (const std::string &motivo : {curto, std::string("cliente desisti")}) {
    SCOPED_TRACE(motivo);
    if (motivo == curto) {
      EXPECT_FALSE(v.CancelarVendaFeita(arquivo, motivo, kSenha, msg));
      EXPECT_EQ(msg, "Como essa venda tem nota fiscal, o motivo precisa ter 15 letras (exigência da SEFAZ).");
      EXPECT_EQ(s.Chamadas("/api/fiscal/cancelar"), 0);
    } else {
      ASSERT_TRUE(v.CancelarVendaFeita(arquivo, motivo, kSenha, msg)) << msg;
    }
  }
  EXPECT_EQ(s.Chamadas("/api/fiscal/cancelar"), 1);
  const json r = Registro(ref);
  EXPECT_EQ(r["local"]["nfce"], "cancelada");
  EXPECT_EQ(r["pedido"]["status"], "cancelado");
  EXPECT_EQ(s.Tabela("nfce_notas")[0]["status"], "cancelada");
  EsperarImpressaoLivre();
  EXPECT_NE(spooler.Data().find("cancelada na SEFAZ"), std::string::npos);
}

// O disco cheio no meio, com a venda ainda na fila e com a nota já cancelada na SEFAZ (nem "cancelada" grava): o
// registro fica byte a byte como estava e a nova tentativa, com espaço, termina sem repetir a SEFAZ nem o servidor.
TEST_F(CancelaVenda, DiscoCheioDeixaORegistroEANovaTentativaTermina) {
  struct Caso {
    const char *nome, *ref;
    bool comNota;
  };
  const std::vector<Caso> casos = {
      {"na fila", "c1a00000-0000-4000-8000-000000000005", false},
      {"com nota, já subida", "c1a00000-0000-4000-8000-000000000006", true},
  };
  TFormVenda &v = Abrir();
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string arquivo = Venda(c.ref);
    const std::string motivo = "cliente desistiu da compra";
    if (c.comNota) {
      Subir();
      const std::string pedidoId = PedidoNoServidor(c.ref).value("id", "");
      ASSERT_FALSE(pedidoId.empty());
      s.Semear({{"tabelas",
                 {{"nfce_notas", {{{"empresa_id", kLoja}, {"pedido_id", pedidoId}, {"status", "autorizada"}}}}}}});
      ASSERT_TRUE(GravarLocal(arquivo, {{"nfce", "autorizada"}, {"pedido_id", pedidoId}}));
    }
    s.LimparLog();
    EsperarImpressaoLivre(); // o papel do caso anterior não cai neste
    spooler.ClearCalls();
    const std::string antes = Bytes(c.ref);
    ASSERT_FALSE(antes.empty());
    std::string msg;
    DiscoCheio();
    EXPECT_FALSE(v.CancelarVendaFeita(arquivo, motivo, kSenha, msg));
    EXPECT_EQ(msg, "Não consegui cancelar agora. (No space left on device)");
    EXPECT_EQ(Bytes(c.ref), antes);
    EXPECT_EQ(Copias(c.ref), 1);
    EsperarImpressaoLivre();
    for (const std::string &chamada : spooler.Calls()) // nenhum papel de uma venda que segue ativa
      EXPECT_NE(chamada.rfind("start", 0), 0u) << chamada;
    DefinirGravacaoRegistro(nullptr);

    ASSERT_TRUE(v.CancelarVendaFeita(arquivo, motivo, kSenha, msg)) << msg;
    const json r = Registro(c.ref);
    EXPECT_EQ(r["pedido"]["status"], "cancelado");
    EXPECT_EQ(Copias(c.ref), 1);
    EXPECT_EQ(MovimentosCancelamento(), c.comNota ? 2 : 1); // um por venda, contando a do caso anterior
    EXPECT_EQ(s.Chamadas("/api/fiscal/cancelar"), c.comNota ? 1 : 0);
    if (c.comNota) {
      EXPECT_EQ(r["local"]["nfce"], "cancelada");
      EXPECT_EQ(PedidoNoServidor(c.ref)["cancelamentos"], 1);
      EsperarImpressaoLivre();
      EXPECT_NE(spooler.Data().find("cancelada na SEFAZ"), std::string::npos);
    } else {
      EXPECT_EQ(s.Chamadas("cancelar_venda_pdv"), 0);
    }
  }
}

// As recusas antes de qualquer passo: senha errada, nota em contingência, modo de exemplo.
TEST_F(CancelaVenda, RecusasNaoMexemEmNada) {
  const std::string ref = "c1a00000-0000-4000-8000-000000000004";
  const std::string arquivo = Venda(ref);
  ASSERT_TRUE(GravarLocal(arquivo, "nfce", "contingencia"));
  TFormVenda &v = Abrir();
  std::string msg;
  EXPECT_FALSE(v.CancelarVendaFeita(arquivo, "cliente desistiu", "senha-errada", msg));
  EXPECT_FALSE(msg.empty());
  EXPECT_FALSE(v.CancelarVendaFeita(arquivo, "cliente desistiu", kSenha, msg));
  EXPECT_EQ(msg, "A nota dessa venda está em contingência. Espere ela ser transmitida (até 10 minutos) para cancelar.");
  TFormVendaTeste::Demo(v) = true;
  EXPECT_FALSE(v.CancelarVendaFeita(arquivo, "cliente desistiu", kSenha, msg));
  EXPECT_EQ(msg, "No modo de exemplo não há o que cancelar.");
  EXPECT_EQ(Registro(ref)["pedido"]["status"], "concluido");
  EXPECT_EQ(MovimentosCancelamento(), 0);
}

// O pedido ao celular em aberto, liberado por um código digitado (o do próprio pedido ou o do minuto do responsável),
// fica "liberado_codigo" no servidor, pelo F9 e pela linha; pela senha, "desistido". Nada é fechado antes de a
// liberação ser conferida.
TEST_F(CancelaVenda, PedidoAoCelularFechadoComoLiberadoPeloCodigo) {
  const std::string segredo = "5f2b8c41d0e7a9363c1f4e8b27d6a05e9b3c7f1248e6d0a5c9b2e7f31a4d8c06";
  ASSERT_TRUE(plat::ForceDirectories(PastaDados()));
  ASSERT_TRUE(
      plat::WriteFileAtomic(ArquivoLiberacao(kLoja), json{{"acessos", json::array()}, {"segredo", segredo}}.dump()));
  // Um código do minuto que não é o do pedido (vale até 3 minutos para cada lado).
  const auto codigoDoMinuto = [&] {
    const int64_t minuto = int64_t(std::floor((AgoraServidorUtc() - 25569.0) * 86400.0 / 60.0));
    std::string c = CodigoMinuto(segredo, kLoja, minuto);
    for (int d = 1; d <= 3 && c == CodigoLiberacao(); ++d)
      c = CodigoMinuto(segredo, kLoja, minuto + d);
    return c;
  };
  // Espera um fio do pedido (sem relógio de teste: são chamadas ao substituto).
  const auto ate = [](const std::function<bool()> &feito) {
    for (int i = 0; i < 1000 && !feito(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return feito();
  };
  enum class Como { CodigoDoPedido, CodigoDoMinuto, Senha };
  struct Caso {
    const char *nome;
    bool f9;
    Como como;
    const char *status;
  };
  const std::vector<Caso> casos = {
      {"F9, código do pedido", true, Como::CodigoDoPedido, "liberado_codigo"},
      {"F9, código do minuto", true, Como::CodigoDoMinuto, "liberado_codigo"},
      {"F9, senha", true, Como::Senha, "desistido"},
      {"linha, código do pedido", false, Como::CodigoDoPedido, "liberado_codigo"},
      {"linha, código do minuto", false, Como::CodigoDoMinuto, "liberado_codigo"},
      {"linha, senha", false, Como::Senha, "desistido"},
  };
  int n = 0;
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string ref = "c1a00000-0000-4000-8000-00000000010" + std::to_string(n++);
    if (c.f9)
      Venda(ref);
    // O F9 sem a trava de abertura (ela é outra conferência); a linha pede o responsável.
    DefinirPermissoes({.ExigeCancel = !c.f9});
    TFormVenda &v = Abrir();
    if (c.f9) {
      Tecla(plat::VK_F1 + 8);
      ASSERT_TRUE(v.VDia.Visivel);
      ASSERT_FALSE(v.VDia.Lista.empty());
      v.VDia.AbrirCancelamento(0);
      Digitar("cliente desistiu");
      Tecla(plat::VK_RETURN); // o motivo pronto: o pedido vai ao celular
    } else {
      v.LancarCodigo("7891000100103");
      v.LancarCodigo("7894900011517");
      Tecla(plat::VK_DELETE);
      ASSERT_EQ(v.Modal.Tipo, TTipoModal::Liberacao);
    }
    ASSERT_TRUE(ate([] { return EstadoLiberacao() == elAguardando; })) << EstadoLiberacao();
    const json pedidos = s.Tabela("cancelamento_pedidos");
    ASSERT_FALSE(pedidos.empty());
    const std::string id = pedidos.back().value("id", "");
    EXPECT_EQ(pedidos.back().value("status", ""), "pendente");
    const std::string texto = c.como == Como::CodigoDoPedido   ? CodigoLiberacao()
                              : c.como == Como::CodigoDoMinuto ? codigoDoMinuto()
                                                               : std::string(kSenha);
    if (c.como == Como::CodigoDoMinuto) {
      ASSERT_NE(texto, CodigoLiberacao());
    }
    Digitar(texto);
    Tecla(plat::VK_RETURN);
    if (c.f9) {
      EXPECT_FALSE(v.VDia.CancelAberto) << v.VDia.CancelMensagem;
      EXPECT_EQ(Registro(ref)["pedido"]["status"], "cancelado");
    } else {
      EXPECT_FALSE(v.Modal.Aberto()) << v.Modal.Erro;
      EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
    }
    EXPECT_FALSE(LiberacaoAtiva());
    ASSERT_TRUE(ate([] { return FiosLiberacaoVivos() == 0; }));
    json linha;
    for (const json &l : s.Tabela("cancelamento_pedidos"))
      if (l.value("id", "") == id)
        linha = l;
    EXPECT_EQ(linha.value("status", ""), c.status);
    EXPECT_EQ(linha.value("fechamentos", 0), 1);
    venda.reset();
  }
}

} // namespace
