// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-merging window's texts in both languages and the small helpers its
// two pages share. Only the window's own sources include this.
#include "combination/gui/combination.h"
#include "combination/image.h"
#include "common/buffers.h"
#include "ui/colours.h"
#include "ui/texts.h"

#include <QColor>
#include <QFileDialog>
#include <QLabel>
#include <QPalette>

namespace combination_texts {
// Pairs each string of the window in English and Chinese, and turns a file dialog's answer into a
// name, a format and a finished save. A save runs through the helpers in a fixed order: the filter
// number and the chosen path give the completed name, and that name gives the format. postSave
// then hands post two functions that share one result and one status line. The first makes the
// image and writes it from UserBuff, and the second shows the outcome, so it relies on the first
// having finished.
inline const UiText title{"File Merging", "文件合并"};
inline const UiText mergeTab{"&Merge", "合并(&M)"};
inline const UiText cutTab{"&Cut", "截取(&C)"};
inline const UiText colFile{"File", "文件"};
inline const UiText colFormat{"Format", "格式"};
inline const UiText colOffset{"Offset", "偏移"};
inline const UiText colLength{"Length used", "使用长度"};
inline const UiText colRange{"Range in result", "结果中的范围"};
inline const UiText fmtAuto{"Auto", "自动"};
inline const UiText fmtBin{"Binary", "二进制"};
inline const UiText fmtHex{"Intel HEX", "Intel HEX"};
inline const UiText addText{"&Add...", "添加(&A)..."};
inline const UiText removeText{"&Remove", "删除(&R)"};
inline const UiText upText{"&Up", "上移(&U)"};
inline const UiText downText{"&Down", "下移(&D)"};
inline const UiText openProjectText{"&Open project...", "打开项目(&O)..."};
inline const UiText saveProjectText{"Save &project...", "保存项目(&P)..."};
inline const UiText saveResultText{"&Save result...", "保存结果(&S)..."};
inline const UiText fillText{"&Fill byte:", "填充字节(&F):"};
// Without the trailing underscore this name would hide the function sizeText inside the namespace.
inline const UiText sizeText_{"&Total size:", "总大小(&T):"};
inline const UiText sizeAuto{"up to the last piece", "到最后一个片段"};
inline const UiText lengthAll{"all", "全部"};
// This text and the others ending in a colon and a space are prefixes, with the value appended
// directly. The leading spaces of checksum and partSize separate them from the value before them
// on the same line.
inline const UiText resultSize{"Result size: ", "结果大小: "};
inline const UiText checksum{"   Checksum: ", "   校验和: "};
inline const UiText noResult{"No result while problems remain", "存在问题时无结果"};
inline const UiText working{"Reading the files...", "正在读取文件..."};
inline const UiText cutInputText{"&Input file:", "输入文件(&I):"};
inline const UiText browseText{"&Browse...", "浏览(&B)..."};
inline const UiText cutStartText{"S&tart:", "起始(&T):"};
inline const UiText cutLengthText{"&Length", "长度(&L)"};
inline const UiText cutEndText{"&End (exclusive)", "结束 (不含)(&E)"};
inline const UiText cutToEnd{"to the end of the data", "到数据末尾"};
inline const UiText saveCutText{"&Save part...", "保存片段(&S)..."};
inline const UiText fileData{"File data: ", "文件数据: "};
inline const UiText partSize{"   Part size: ", "   片段大小: "};
inline const UiText noInput{"Choose the file to cut", "请选择要截取的文件"};
inline const UiText badOffset{"the offset is not a hexadecimal number", "偏移不是十六进制数"};
inline const UiText badLength{"the length used is not a hexadecimal number", "使用长度不是十六进制数"};
inline const UiText badFill{"The fill byte must be one hexadecimal byte (00 to FF)",
                            "填充字节必须为一个十六进制字节 (00 到 FF)"};
inline const UiText badSize{"The total size is not a hexadecimal number", "总大小不是十六进制数"};
inline const UiText badStart{"The start is not a hexadecimal number", "起始地址不是十六进制数"};
inline const UiText badAmount{"The length or end is not a hexadecimal number",
                              "长度或结束地址不是十六进制数"};
inline const UiText refused{"Not saved: ", "未保存: "};
inline const UiText projectFilter{"Combination project (*.combination)", "合并项目 (*.combination)"};
inline const UiText projectOpened{"Project opened: ", "已打开项目: "};
inline const UiText projectSaved{"Project saved: ", "已保存项目: "};
inline const UiText openDialog{"Open", "打开"};
inline const UiText saveDialog{"Save", "保存"};

inline constexpr TextMeaning red = TextMeaning::Failure, green = TextMeaning::Success;
// A refused piece's row: a red tint of the table's ground, red text on it.
inline QColor badRow(const QPalette& p)
{
    const QColor base = p.color(QPalette::Base);
    return QColor(base.red() * 215 / 255 + 40, base.green() * 215 / 255, base.blue() * 215 / 255);
}
inline constexpr char dataFilters[] = "Bin files (*.bin);;Intel Hex files (*.hex);;All files (*)";

// columnCount must stay last, since its value, 5, is the number of columns before it.
enum Column { colFileIx, colFormatIx, colOffsetIx, colLengthIx, colRangeIx, columnCount };

inline QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
inline std::string ss(const QString& s)
{
    return s.toStdString();
}

// The language is looked up while the lines are joined, so text already shown keeps its old
// language until this is called again.
inline QString linesText(const InfoLines& lines)
{
    QStringList out;
    for (const InfoLine& l : lines)
        out << qs(l.text(uint8_t(uiLanguage())));
    return out.join('\n');
}

// Which filter a dialog ended on: 1 binary, 2 Intel HEX, 3 all files.
inline int filterNumber(const QFileDialog& dlg)
{
    QStringList filters = QString(dataFilters).split(";;");
    // indexOf gives -1 for a name that is not in the list, so an unknown filter becomes 0. The
    // helpers below treat 0 like "All files".
    return int(filters.indexOf(dlg.selectedNameFilter())) + 1;
}

// Never returns Auto. Filters 1 and 2 decide alone, whatever the extension; otherwise ".hex" in
// the name means Intel HEX and anything else binary.
inline PieceFormat formatForFilter(const QString& path, int filterIndex)
{
    if (filterIndex == 2) return PieceFormat::IntelHex;
    if (filterIndex == 1) return PieceFormat::Binary;
    return outputKind(ss(path), PieceFormat::Auto) == DataFileKind::IntelHex ? PieceFormat::IntelHex
                                                                             : PieceFormat::Binary;
}

// The name the save writes: an extension added by the data file rule.
inline QString completedName(const QString& path, int filterIndex)
{
    // Every filter except Intel HEX is passed on as 1, so "All files" follows the binary rule
    // here.
    return qs(FileNameAutoAddBinHex(filterIndex == 2 ? 2 : 1, ss(path)));
}

// The prefix is added in both languages, so the line can still be shown in either. An empty reason
// leaves just the prefix.
inline InfoLine refusedLine(const InfoLine& why)
{
    return {refused.en + why.english, refused.cn + why.chinese, InfoColour::Red};
}

inline void paintLabel(QLabel* l, TextMeaning m)
{
    colourText(l, m);
}
} // namespace combination_texts

// The save job both pages run.

template <typename Result>
void combination::postSave(std::function<Result()> make, const QString& chosen, int filterIndex,
                           std::function<void(const std::shared_ptr<Result>&)> show)
{
    // The name is completed first because the format and the saved path must both come from the
    // final name, not from the one typed.
    QString path = combination_texts::completedName(chosen, filterIndex);
    PieceFormat format = combination_texts::formatForFilter(path, filterIndex);
    std::string target = combination_texts::ss(path);
    // Both functions hold these by shared pointer, so the result and the line outlive this call
    // and are the same objects in each.
    auto result = std::make_shared<Result>();
    auto saved = std::make_shared<InfoLine>();
    post({[make, result, saved, target, format] {
              *result = make();
              // On failure nothing is written and the saved line stays empty; the second function
              // then takes the first problem as the reason.
              if (!result->ok) return;
              // The bytes come from UserBuff, so make must have left its image there, starting at
              // the first byte.
              if (saveImage(target, outputKind(target, format), UserBuff, result->size, saved.get()))
                  *saved = savedLine(target, result->size, result->checksum);
              else
                  *saved = combination_texts::refusedLine(*saved);
          },
          [this, result, saved, show] {
              // The status is set after show, so a status that show might set does not replace the
              // outcome of the save.
              show(result);
              setStatus(result->ok ? *saved
                                   : combination_texts::refusedLine(
                                         result->problems.empty() ? InfoLine{} : result->problems[0]));
          },
          0});
}
