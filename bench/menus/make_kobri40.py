#!/usr/bin/env python3
"""Writes KOBRI40.DAT beside this script: a full 40-entry menu in Shift-JIS
with CR LF line ends, the menu the benchmark times. Entry 1 runs `/bin/true`
(the whole-cycle figure chooses it; a simple command, which kobri-shell runs
without /bin/sh); the others carry two harmless command lines.
Every line stays within 40 bytes and every title within 51. Beside it, the
same menu in UTF-8 (KOBRI40.utf8.DAT) and one of the same shape in ASCII
alone (KOBRI40.ascii.DAT), for the figures of the encoding scan; and
KOBRI40.x30.DAT, whose entry 1 runs /bin/true 30 times."""
import os

TITLES = [
    "文書作成", "表計算", "データベース", "住所録", "年賀状印刷",
    "通信ソフト", "電子メール", "画像編集", "図形描画", "音楽演奏",
    "辞書検索", "英日翻訳", "日程管理", "家計簿", "給与計算",
    "在庫管理", "販売管理", "顧客管理", "会計処理", "請求書発行",
    "見積書作成", "帳票印刷", "ファイル整理", "ディスク検査", "圧縮と展開",
    "バックアップ", "復元", "日本語入力設定", "プリンタ設定", "環境設定",
    "将棋", "囲碁", "パズル", "タイピング練習", "電卓",
    "時計とカレンダー", "メモ帳", "ヘルプ", "システム情報", "コマンド画面",
]
COLOURS = ["WT", "CN", "YL", "GR", "MG", "WT", "CN", "RD"]


def menu_lines(titles=TITLES, main="総合業務メニュー", first_lines=1):
    lines = ["MAINTITLE:YL:" + main, ""]
    for n, title in enumerate(titles, 1):
        lines.append("TITLE:%s:%02d %s" % (COLOURS[(n - 1) % len(COLOURS)], n, title))
        if n == 1:
            lines += ["/bin/true"] * first_lines
        else:
            lines.append("echo %s" % title)
            lines.append("cd .")
    return lines


def write(name, lines, encoding):
    data = b""
    for line in lines:
        assert len(line.encode("cp932")) <= 40, line
        data += line.encode(encoding) + b"\r\n"
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with open(path, "wb") as f:
        f.write(data)


def ascii_titles():
    """Titles of ASCII letters, each as long in bytes as the Japanese one."""
    out = []
    for n, title in enumerate(TITLES, 1):
        size = len(title.encode("cp932"))
        out.append(("P%02d" % n + "abcdefghijklmnopqrstuvwxyz")[:size])
    return out


def main():
    write("KOBRI40.DAT", menu_lines(), "cp932")
    write("KOBRI40.utf8.DAT", menu_lines(), "utf-8")
    write("KOBRI40.ascii.DAT", menu_lines(ascii_titles(), "General menu"), "ascii")
    # Entry 1 with 30 lines of /bin/true: the cost of each further line.
    write("KOBRI40.x30.DAT", menu_lines(first_lines=30), "cp932")


if __name__ == "__main__":
    main()
