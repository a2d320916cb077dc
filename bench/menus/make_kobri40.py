#!/usr/bin/env python3
"""Writes KOBRI40.DAT beside this script: a full 40-entry menu in Shift-JIS
with CR LF line ends, the menu the benchmark times. Entry 1 runs `true` (the
whole-cycle figure chooses it); the others carry two harmless command lines.
Every line stays within 40 bytes and every title within 51."""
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


def menu_lines():
    lines = ["MAINTITLE:YL:総合業務メニュー", ""]
    for n, title in enumerate(TITLES, 1):
        lines.append("TITLE:%s:%02d %s" % (COLOURS[(n - 1) % len(COLOURS)], n, title))
        if n == 1:
            lines.append("true")
        else:
            lines.append("echo %s" % title)
            lines.append("cd .")
    return lines


def main():
    data = b""
    for line in menu_lines():
        raw = line.encode("cp932")
        assert len(raw) <= 40, line
        data += raw + b"\r\n"
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "KOBRI40.DAT")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
