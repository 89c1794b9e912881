// A prévia do papel: os documentos em texto simples, sem os comandos da impressora, para conferir
// sem imprimir ("--previa-papel").
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Texto de um documento ESC/POS: ESC @ pula 2 bytes; outro ESC e todo GS pulam 3 (comando e um parâmetro),
// menos o raster GS v 0, que pula o cabeçalho e a imagem inteira; LF vira CR LF; 32..126 passam; o resto some.
std::string EscPosParaTexto(std::string_view documento);

// As linhas de "previa-papel.txt": para 48, 42 e 32 colunas, os documentos de exemplo em texto.
std::vector<std::string> PreviaPapel(bool letraAlta);
