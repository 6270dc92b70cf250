#!/usr/bin/env python3
"""Draws the launcher's skin pictures, the application icon and bitmap 220.

Writes res/png/<id>.png, res/icons/151-<size>.png and res/bmp/220.bmp next to
this script. Needs ImageMagick's `convert` and the Noto CJK fonts (Debian
packages imagemagick and fonts-noto-cjk). The build uses the committed
results, so only someone changing the look runs this.

One look throughout: deep night-violet panels, gold trim and gold serif
captions; hover pictures light up with a warm gold fill. Buttons are drawn
over the very pixels of the picture they sit on (the backdrop or a title
bar), so their rounded corners blend in although the pictures have no alpha.

Usage: res/draw-skin.py [--only ID,ID,...]
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PNG_DIR = os.path.join(HERE, "png")
ICON_DIR = os.path.join(HERE, "icons")
BMP_DIR = os.path.join(HERE, "bmp")

KEY = "#FF80FF"  # The skin's colour key, RGB(255, 128, 255).

SERIF = "Noto-Serif-CJK-SC-Bold"
SANS = "Noto-Sans-CJK-SC-Bold"
SANS_REGULAR = "Noto-Sans-CJK-SC"

GOLD = "#d8b25c"
GOLD_LIGHT = "#f7e2a4"
GOLD_DARK = "#7a5a24"
GOLD_DEEP = "#4a3616"
TEXT_GOLD = "#ecd08a"
INK = "#120e18"
BAR_TOP = "#2c2236"
BAR_BOTTOM = "#16111d"

BACKDROP = (1325, 800)
# The visible panel of the backdrop, its glass login area and the frame of
# the login page (the page itself lies at 542, 202, size 681 x 427).
OUTER = (56, 84, 1269, 716)
GLASS = (528, 104, 1258, 690)
PAGE = (542, 202, 1223, 629)

# Login window buttons: id pairs (normal, hover) with their rectangles in the
# window, which lies exactly over the backdrop.
LOGIN_LINKS = {
    194: ("官网", (550, 163, 616, 185)),
    198: ("充值", (687, 164, 753, 186)),
    200: ("客服", (992, 163, 1058, 185)),
    190: ("论坛", (1115, 162, 1181, 184)),
}
LOGIN_MINIMIZE = (192, (1186, 119, 1213, 148))
LOGIN_CLOSE = (188, (1212, 119, 1248, 153))

# Game window title bar links (38 x 18, at top 5 of the bar).
GAME_LINKS = {211: "官网", 213: "充值", 215: "客服", 217: "设置", 202: "论坛"}

HEALTH_NOTICE = ("抵制不良游戏，拒绝盗版游戏。注意自我保护，谨防受骗上当。"
                 "适度游戏益脑，沉迷游戏伤身。合理安排时间，享受健康生活。")

TMP = None


def im(*args):
    subprocess.run(["convert", *[str(a) for a in args]], check=True)


def tmp(name):
    return os.path.join(TMP, name)


def save(source, res_id, alpha):
    """Writes a picture as PNG colour type 6 (alpha) or 2 (no alpha)."""
    out = os.path.join(PNG_DIR, f"{res_id}.png")
    if alpha:
        im(source, "-strip", "-define", "png:exclude-chunks=date,time", f"PNG32:{out}")
    else:
        im(source, "-background", "black", "-alpha", "remove", "-alpha", "off", "-strip",
           "-define", "png:exclude-chunks=date,time", f"PNG24:{out}")
    return out


def rect_wh(r):
    return r[2] - r[0], r[3] - r[1]


def text_cmd(text, x, y, font, size, fill, anchor="middle"):
    escaped = text.replace("\\", "\\\\").replace("'", "\\'")
    return ["-font", font, "-pointsize", size, "-fill", fill, "-stroke", "none",
            "-draw", f"text-anchor {anchor} text {x},{y} '{escaped}'"]


def through_mask(base, overlay, mask, out):
    """Composites overlay onto base where mask is white."""
    im(base, overlay, mask, "-composite", out)


def round_mask(w, h, x0, y0, x1, y1, r, out):
    im("-size", f"{w}x{h}", "xc:black", "-fill", "white",
       "-draw", f"roundrectangle {x0},{y0} {x1},{y1} {r},{r}", out)


# ----------------------------------------------------------------- backdrop

def sky_mvg(w, h, rng):
    """Stars, moon, mountains and a castle for the backdrop's painting."""
    lines = []
    for _ in range(420):
        x, y = rng.uniform(0, w), rng.uniform(0, h * 0.62)
        r = rng.choice([0.5, 0.6, 0.7, 0.8, 1.0, 1.3])
        a = rng.uniform(0.25, 0.95)
        lines.append(f"fill rgba(255,246,225,{a:.2f}) circle {x:.1f},{y:.1f} {x + r:.1f},{y:.1f}")

    def ridge(base, amp, step, seed, colour):
        r2 = random.Random(seed)
        pts = []
        x = -20
        y = base
        while x <= w + 20:
            y = base - abs(r2.gauss(0, amp)) - amp * 0.5 * math.sin(x / 97.0 + seed)
            pts.append(f"{x:.0f},{y:.0f}")
            x += r2.uniform(step * 0.5, step * 1.4)
        pts += [f"{w + 20},{h + 20}", f"-20,{h + 20}"]
        lines.append(f"fill {colour} polygon " + " ".join(pts))

    ridge(520, 60, 70, 3, "#2a2140")
    ridge(565, 45, 55, 7, "#1c1630")
    ridge(610, 35, 40, 11, "#120e20")
    return lines


def castle_mvg(cx, base, scale):
    """A castle silhouette on a crag, with a few lit windows."""
    lines = ["push graphic-context", f"translate {cx},{base}", f"scale {scale},{scale}",
             "fill #0b0913",
             # The crag it stands on, reaching down into the mountains.
             "polygon -300,420 -150,60 -110,40 -60,20 40,10 110,35 150,70 320,420",
             # Curtain wall with battlements.
             "rectangle -80,-40 90,25"]
    for i in range(0, 170, 14):
        lines.append(f"rectangle {i - 80},-48 {i - 73},-39")
    towers = [(-95, 70, 22, 40), (-30, 130, 26, 52), (40, 100, 22, 44), (100, 60, 18, 34),
              (5, 165, 16, 40)]
    for dx, height, half, roof in towers:
        lines.append(f"rectangle {dx - half},{-height} {dx + half},20")
        lines.append(f"polygon {dx - half - 5},{-height} {dx},{-height - roof} "
                     f"{dx + half + 5},{-height}")
        lines.append(f"line {dx},{-height - roof} {dx},{-height - roof - 12}")
        # Moonlight catches the towers' left edges.
        lines.append(f"stroke rgba(190,170,220,0.35) line {dx - half},{-height + 1} "
                     f"{dx - half},18 stroke #0b0913")
    lines.append("stroke none")
    windows = [(-95, 40), (-30, 95), (-30, 70), (40, 70), (100, 38), (5, 140), (-55, -15),
               (15, -15), (65, -10)]
    for dx, up in windows:
        lines.append(f"fill #ffcf70 rectangle {dx - 2},{-up - 5} {dx + 2},{-up + 3}")
    lines.append("pop graphic-context")
    return lines


def draw_backdrop():
    w, h = BACKDROP
    rng = random.Random(1049)

    # The painting: night sky over mountains, a moon and a castle.
    im("-size", f"{w}x{h}", "gradient:#080c22-#3a2444", tmp("sky.png"))
    moon = (196, 196, 46)
    im("-size", f"{w}x{h}", "xc:none", "-fill", "rgba(255,214,150,0.55)",
       "-draw", f"circle {moon[0]},{moon[1]} {moon[0] + moon[2] * 2.4},{moon[1]}",
       "-blur", "0x45", tmp("moonglow.png"))
    im(tmp("sky.png"), tmp("moonglow.png"), "-composite",
       "-draw", "\n".join(sky_mvg(w, h, rng)),
       "-fill", "#f6edd2",
       "-draw", f"circle {moon[0]},{moon[1]} {moon[0] + moon[2]},{moon[1]}",
       "-fill", "rgba(200,180,150,0.35)",
       "-draw", f"circle {moon[0] - 18},{moon[1] - 12} {moon[0] - 6},{moon[1] - 12}",
       "-draw", f"circle {moon[0] + 20},{moon[1] + 16} {moon[0] + 27},{moon[1] + 16}",
       "-draw", f"circle {moon[0] + 8},{moon[1] - 28} {moon[0] + 13},{moon[1] - 28}",
       tmp("painting0.png"))
    # Mist in front of the castle's crag.
    im("-size", f"{w}x{h}", "xc:none", "-fill", "rgba(150,130,190,0.28)",
       "-draw", "ellipse 320,515 380,34 0,360", "-draw", "ellipse 900,640 600,36 0,360",
       "-blur", "0x28", tmp("mist.png"))
    im(tmp("painting0.png"), "-stroke", "#0b0913", "-strokewidth", "2",
       "-draw", "\n".join(castle_mvg(340, 430, 0.82)), tmp("mist.png"), "-composite", tmp("painting1.png"))

    # Title of the game over the painting, gold with a dark halo.
    title = ["-font", SERIF, "-pointsize", "58", "-kerning", "6",
             "-draw", "text-anchor middle text 292,588 'QUENMOOR'"]
    im("-size", f"{w}x{h}", "xc:none", "-fill", "black", *title, "-blur", "0x6",
       tmp("title_halo.png"))
    im("-size", f"{w}x{h}", "gradient:#fff1c4-#b07c2c", tmp("gold_grad.png"))
    im("-size", f"{w}x{h}", "xc:black", "-fill", "white", *title, tmp("title_mask.png"))
    im(tmp("painting1.png"), tmp("title_halo.png"), "-composite",
       tmp("title_halo.png"), "-composite", tmp("painting2.png"))
    through_mask(tmp("painting2.png"), tmp("gold_grad.png"), tmp("title_mask.png"),
                 tmp("painting3.png"))
    im(tmp("painting3.png"),
       "-stroke", GOLD_DARK, "-strokewidth", "1",
       "-draw", "line 150,612 250,612", "-draw", "line 334,612 434,612",
       "-stroke", "none", "-fill", GOLD,
       "-draw", "polygon 292,604 300,612 292,620 284,612",
       "-draw", "polygon 262,608 266,612 262,616 258,612",
       "-draw", "polygon 322,608 326,612 322,616 318,612",
       *text_cmd("月影之下 传奇再启", 292, 652, SERIF, 22, "#e9cf8e"),
       tmp("painting.png"))

    # The glass login area: dark, opaque, framed in gold, with the page's
    # frame, the header ornament and the health notice.
    gx0, gy0, gx1, gy1 = GLASS
    px0, py0, px1, py1 = PAGE
    round_mask(w, h, gx0, gy0, gx1, gy1, 10, tmp("glass_mask.png"))
    im("-size", f"{w}x{h}", "gradient:#1d1727-#0e0b14", tmp("glass_fill.png"))
    im(tmp("glass_mask.png"), "-blur", "0x14", "-level", "0,60%", tmp("glass_shadow_mask.png"))
    im("-size", f"{w}x{h}", "xc:rgba(0,0,0,0.75)", tmp("black.png"))
    through_mask(tmp("painting.png"), tmp("black.png"), tmp("glass_shadow_mask.png"),
                 tmp("p4.png"))
    through_mask(tmp("p4.png"), tmp("glass_fill.png"), tmp("glass_mask.png"), tmp("p5.png"))
    cx = (px0 + px1) // 2
    ornament = [
        "-fill", "none", "-stroke", GOLD, "-strokewidth", "2",
        "-draw", f"roundrectangle {gx0 + 1},{gy0 + 1} {gx1 - 1},{gy1 - 1} 10,10",
        "-stroke", GOLD_DEEP, "-strokewidth", "1",
        "-draw", f"roundrectangle {gx0 + 6},{gy0 + 6} {gx1 - 6},{gy1 - 6} 7,7",
        # Page frame: a dark well with a double gold rule.
        "-stroke", "none", "-fill", "#0a0810",
        "-draw", f"rectangle {px0 - 4},{py0 - 4} {px1 + 3},{py1 + 3}",
        "-fill", "none", "-stroke", GOLD_DARK, "-strokewidth", "1",
        "-draw", f"rectangle {px0 - 4.5},{py0 - 4.5} {px1 + 3.5},{py1 + 3.5}",
        "-stroke", GOLD_DEEP,
        "-draw", f"rectangle {px0 - 1.5},{py0 - 1.5} {px1 + 0.5},{py1 + 0.5}",
        # Header rule under the title row.
        "-stroke", GOLD_DEEP, "-draw", f"line {gx0 + 18},{157} {gx1 - 18},{157}",
        # Centre ornament between the link buttons.
        "-stroke", GOLD_DARK, "-draw", f"line 772,175 842,175", "-draw", "line 922,175 980,175",
        "-stroke", "none", "-fill", GOLD,
        "-draw", "polygon 882,165 892,175 882,185 872,175",
        "-draw", "polygon 856,171 860,175 856,179 852,175",
        "-draw", "polygon 908,171 912,175 908,179 904,175",
        "-fill", "#0a0810", "-draw", "polygon 882,170 887,175 882,180 877,175",
    ]
    # Corner gems of the glass frame.
    for x, y in ((gx0 + 1, gy0 + 1), (gx1 - 1, gy0 + 1), (gx0 + 1, gy1 - 1), (gx1 - 1, gy1 - 1)):
        ornament += ["-fill", GOLD_LIGHT, "-stroke", GOLD_DARK,
                     "-draw", f"polygon {x},{y - 6} {x + 6},{y} {x},{y + 6} {x - 6},{y}"]
    im(tmp("p5.png"), *ornament,
       *text_cmd("QUENMOOR", 552, 143, SERIF, 20, TEXT_GOLD, "start"),
       *text_cmd("欢迎回来，勇士", 700, 142, SERIF, 14, "#a89270", "start"),
       *text_cmd(HEALTH_NOTICE, cx, 664, SANS_REGULAR, 11, "#8d8399"),
       tmp("p6.png"))

    # Shape: the painting inside a rounded panel with a gold rim, over a soft
    # shadow and a faint golden glow that fade to nothing at the edges.
    ox0, oy0, ox1, oy1 = OUTER
    round_mask(w, h, ox0, oy0, ox1, oy1, 26, tmp("outer_mask.png"))
    im(tmp("outer_mask.png"), "-blur", "0x18", "-level", "0,100%",
       "-evaluate", "multiply", "0.85", tmp("shadow_a.png"))
    im(tmp("outer_mask.png"), "-blur", "0x9", "-evaluate", "multiply", "0.55", tmp("glow_a.png"))
    # Shadow: black, offset downwards.
    im("-size", f"{w}x{h}", "xc:black", "(", tmp("shadow_a.png"), "-roll", "+0+8", ")",
       "-alpha", "off", "-compose", "CopyOpacity", "-composite", tmp("shadow.png"))
    im("-size", f"{w}x{h}", f"xc:{GOLD}", tmp("glow_a.png"),
       "-alpha", "off", "-compose", "CopyOpacity", "-composite", tmp("glow.png"))
    im(tmp("p6.png"), tmp("outer_mask.png"), "-alpha", "off", "-compose", "CopyOpacity",
       "-composite", tmp("panel.png"))
    # Edge fade: alpha falls to 0 over the outermost pixels whatever the blur.
    im("-size", f"{w}x{h}", "xc:black", "-fill", "white",
       "-draw", f"roundrectangle 24,24 {w - 25},{h - 25} 60,60", "-blur", "0x10",
       "-level", "4%,100%", tmp("fade.png"))
    im(tmp("shadow.png"), tmp("glow.png"), "-compose", "Over", "-composite",
       tmp("panel.png"), "-compose", "Over", "-composite",
       "-fill", "none", "-stroke", GOLD, "-strokewidth", "2",
       "-draw", f"roundrectangle {ox0 + 1},{oy0 + 1} {ox1 - 1},{oy1 - 1} 25,25",
       "-stroke", "rgba(255,236,180,0.35)", "-strokewidth", "1",
       "-draw", f"roundrectangle {ox0 + 4},{oy0 + 4} {ox1 - 4},{oy1 - 4} 22,22",
       tmp("shaped.png"))
    im(tmp("shaped.png"), "(", "+clone", "-alpha", "extract", tmp("fade.png"),
       "-compose", "Multiply", "-composite", ")",
       "-alpha", "off", "-compose", "CopyOpacity", "-composite", tmp("backdrop.png"))
    save(tmp("backdrop.png"), 170, alpha=True)
    # Opaque copy for the login buttons, which are drawn over it.
    im(tmp("backdrop.png"), "-background", "black", "-alpha", "remove", tmp("backdrop_flat.png"))


# ------------------------------------------------------------------ buttons

def crop(source, r, out):
    w, h = rect_wh(r)
    im(source, "-crop", f"{w}x{h}+{r[0]}+{r[1]}", "+repage", out)


def plaque(bg, w, h, hover, out, radius=4):
    """A rounded plaque: dark with a gold rim, or gold-filled when hovered."""
    round_mask(w, h, 0.5, 0.5, w - 1.5, h - 1.5, radius, tmp("pl_mask.png"))
    fill = "gradient:#f4d98c-#b4822f" if hover else "gradient:#2e2438-#17121e"
    im("-size", f"{w}x{h}", fill, tmp("pl_fill.png"))
    through_mask(bg, tmp("pl_fill.png"), tmp("pl_mask.png"), tmp("pl_0.png"))
    rim = GOLD_LIGHT if hover else GOLD_DARK
    inner = "rgba(255,250,225,0.55)" if hover else "rgba(216,178,92,0.22)"
    im(tmp("pl_0.png"), "-fill", "none",
       "-stroke", rim, "-strokewidth", "1",
       "-draw", f"roundrectangle 0.5,0.5 {w - 1.5},{h - 1.5} {radius},{radius}",
       "-stroke", inner,
       "-draw", f"line {radius + 1},1.5 {w - radius - 2},1.5", out)


def text_button(bg, w, h, text, hover, out, font=SERIF, size=13, radius=4, dy=0):
    plaque(bg, w, h, hover, tmp("tb.png"), radius)
    # Baseline placement that centres CJK glyphs of this size.
    y = h / 2 + size * 0.36 + dy
    colour = "#2a1606" if hover else TEXT_GOLD
    shadow = "rgba(255,245,210,0.5)" if hover else "rgba(0,0,0,0.8)"
    im(tmp("tb.png"),
       *text_cmd(text, w / 2, y + 1, font, size, shadow),
       *text_cmd(text, w / 2, y, font, size, colour), out)


def glyph_button(bg, w, h, glyph, hover, out, danger=False, shape="square", top=0,
                 height=None):
    """A window control: a gold glyph, on a lit square or disc when hovered.

    top and height give the part of the picture that shows (a title bar
    button hangs one row below its bar)."""
    height = height or h
    cx = (w - 1) / 2
    cy = top + (height - 1) / 2
    base = bg
    if hover:
        fill = "gradient:#a83a2e-#5c1712" if danger else "gradient:#4a3a58-#261d31"
        im("-size", f"{w}x{h}", fill, tmp("gb_fill.png"))
        if shape == "disc":
            r = min(w, height) / 2 - 1.5
            im("-size", f"{w}x{h}", "xc:black", "-fill", "white",
               "-draw", f"circle {cx},{cy} {cx + r},{cy}", tmp("gb_mask.png"))
        else:
            im("-size", f"{w}x{h}", "xc:black", "-fill", "white",
               "-draw", f"roundrectangle 2,{top + 2} {w - 3},{top + height - 3} 4,4",
               tmp("gb_mask.png"))
        through_mask(bg, tmp("gb_fill.png"), tmp("gb_mask.png"), tmp("gb_0.png"))
        ring = ["-fill", "none", "-stroke", GOLD_LIGHT if not danger else "#f2c08a",
                "-strokewidth", "1"]
        if shape == "disc":
            r = min(w, height) / 2 - 1.5
            ring += ["-draw", f"circle {cx},{cy} {cx + r},{cy}"]
        else:
            ring += ["-draw", f"roundrectangle 2.5,{top + 2.5} {w - 3.5},{top + height - 3.5} 4,4"]
        im(tmp("gb_0.png"), *ring, tmp("gb_1.png"))
        base = tmp("gb_1.png")
    elif shape == "disc":
        r = min(w, height) / 2 - 1.5
        im(bg, "-fill", "rgba(20,15,28,0.85)", "-stroke", GOLD_DARK, "-strokewidth", "1",
           "-draw", f"circle {cx},{cy} {cx + r},{cy}", tmp("gb_1.png"))
        base = tmp("gb_1.png")
    colour = "#fff4d6" if hover else "#d9bd7c"
    s = 4.5 if w < 30 else 6.5  # Half the glyph's extent.
    # Layers of strokes, each drawn with a dark outline under the gold; a
    # layer may first cover what lies behind it with the ground's colour.
    if glyph == "close":
        layers = [(None, [f"line {cx - s},{cy - s} {cx + s},{cy + s}",
                          f"line {cx + s},{cy - s} {cx - s},{cy + s}"])]
    elif glyph == "minimize":
        layers = [(None, [f"line {cx - s},{cy + 2.5} {cx + s},{cy + 2.5}"])]
    elif glyph == "maximize":
        layers = [(None, [f"rectangle {cx - s},{cy - s + 0.5} {cx + s},{cy + s - 0.5}",
                          f"line {cx - s},{cy - s + 1.5} {cx + s},{cy - s + 1.5}"])]
    elif glyph == "restore":
        front = (cx - s, cy - s + 3, cx + s - 3, cy + s)
        layers = [(None, [f"rectangle {cx - s + 3},{cy - s} {cx + s},{cy + s - 3}"]),
                  (front, ["rectangle {},{} {},{}".format(*front)])]
    else:  # tray: an arrow down onto a shelf
        layers = [(None, [f"line {cx},{cy - s} {cx},{cy + 1}",
                          f"line {cx - 3},{cy - 2} {cx},{cy + 1.5}",
                          f"line {cx + 3},{cy - 2} {cx},{cy + 1.5}",
                          f"line {cx - s},{cy + s} {cx + s},{cy + s}"])]
    ground = subprocess.run(["convert", base, "-format", f"%[pixel:p{{{cx:.0f},{cy:.0f}}}]",
                             "info:"], check=True, capture_output=True, text=True).stdout
    outline, width = ("3.2", "2") if w > 30 else ("2.8", "1.6")
    args = [base]
    for cover, strokes in layers:
        if cover:
            args += ["-stroke", "none", "-fill", ground,
                     "-draw", "rectangle {},{} {},{}".format(*cover)]
        path = "stroke-linecap round " + " ".join(strokes)
        args += ["-fill", "none", "-stroke", "rgba(0,0,0,0.7)", "-strokewidth", outline,
                 "-draw", path, "-stroke", colour, "-strokewidth", width, "-draw", path]
    im(*args, out)


def draw_login_buttons():
    flat = tmp("backdrop_flat.png")
    for res_id, (text, r) in LOGIN_LINKS.items():
        w, h = rect_wh(r)
        crop(flat, r, tmp("under.png"))
        for hover in (False, True):
            text_button(tmp("under.png"), w, h, text, hover, tmp("btn.png"))
            save(tmp("btn.png"), res_id + hover, alpha=False)
    for (res_id, r), glyph in ((LOGIN_MINIMIZE, "minimize"), (LOGIN_CLOSE, "close")):
        w, h = rect_wh(r)
        crop(flat, r, tmp("under.png"))
        for hover in (False, True):
            glyph_button(tmp("under.png"), w, h, glyph, hover, tmp("btn.png"),
                         danger=glyph == "close", shape="disc")
            save(tmp("btn.png"), res_id + hover, alpha=False)


def title_bar(out, w=1500, h=27):
    """Horizontally uniform, so stretching it to any width keeps it intact."""
    im("-size", f"{w}x{h - 2}", f"gradient:{BAR_TOP}-{BAR_BOTTOM}",
       "-size", f"{w}x1", f"xc:{GOLD}", "-size", f"{w}x1", f"xc:{GOLD_DEEP}",
       "-append", "-fill", "rgba(255,235,190,0.10)", "-draw", f"line 0,0 {w},0", out)


def draw_title_bars():
    title_bar(tmp("bar.png"))
    save(tmp("bar.png"), 219, alpha=False)
    save(tmp("bar.png"), 221, alpha=False)
    # The bar with one more row of its bottom line: the 27-pixel buttons sit
    # at row 1 and reach one row below it.
    im(tmp("bar.png"), "(", "+clone", "-crop", "1500x1+0+26", "+repage", ")", "-append",
       tmp("bar_ext.png"))


def draw_game_buttons():
    ext = tmp("bar_ext.png")
    controls = [(184, 27, "tray", False), (186, 28, "close", True), (205, 27, "restore", False),
                (207, 28, "minimize", False), (209, 27, "maximize", False)]
    crop(ext, (0, 1, 28, 28), tmp("under28.png"))
    for res_id, w, glyph, danger in controls:
        crop(tmp("under28.png"), (0, 0, w, 27), tmp("under.png"))
        for hover in (False, True):
            glyph_button(tmp("under.png"), w, 27, glyph, hover, tmp("btn.png"), danger=danger,
                         top=0, height=26)
            save(tmp("btn.png"), res_id + hover, alpha=False)
    # The social login window's close button sits at row 0 of its bar.
    crop(ext, (0, 0, 27, 27), tmp("under.png"))
    for hover in (False, True):
        glyph_button(tmp("under.png"), 27, 27, "close", hover, tmp("btn.png"), danger=True,
                     top=0, height=26)
        save(tmp("btn.png"), 224 + hover, alpha=False)
    crop(ext, (0, 5, 38, 23), tmp("under.png"))
    for res_id, text in GAME_LINKS.items():
        for hover in (False, True):
            text_button(tmp("under.png"), 38, 18, text, hover, tmp("btn.png"), font=SANS,
                        size=11, radius=3, dy=0)
            save(tmp("btn.png"), res_id + hover, alpha=False)


def draw_borders():
    im("-size", "1x359", f"xc:{GOLD_DEEP}", "-size", "1x359", f"xc:{GOLD}",
       "-size", "1x359", f"xc:{GOLD_DARK}", "+append", tmp("side.png"))
    save(tmp("side.png"), 222, alpha=False)
    im("-size", "469x1", f"xc:{GOLD_DARK}", "-size", "469x1", f"xc:{GOLD}",
       "-size", "469x1", f"xc:{GOLD_DARK}", "-size", "469x1", f"xc:{GOLD_DEEP}",
       "-append", tmp("bottom.png"))
    save(tmp("bottom.png"), 223, alpha=False)


def draw_big_button():
    """134 x 48 "enter the game" button (no window shows it)."""
    w, h = 134, 48
    im("-size", f"{w}x{h}", f"xc:{INK}", tmp("under.png"))
    for hover in (False, True):
        text_button(tmp("under.png"), w, h, "进入游戏", hover, tmp("btn.png"), size=20,
                    radius=8)
        save(tmp("btn.png"), 196 + hover, alpha=False)
        shutil.copyfile(os.path.join(PNG_DIR, f"{196 + hover}.png"),
                        os.path.join(PNG_DIR, f"{226 + hover}.png"))


def draw_key_background():
    im("-size", "29x30", f"xc:{KEY}", tmp("key.png"))
    save(tmp("key.png"), 183, alpha=False)
    os.makedirs(BMP_DIR, exist_ok=True)
    im(tmp("key.png"), "-alpha", "off", "-type", "TrueColor", f"BMP3:{os.path.join(BMP_DIR, '220.bmp')}")


# --------------------------------------------------------------------- icon

def emblem(size, out):
    """The launcher's emblem: a gold-rimmed night disc with a crescent moon
    and a star, drawn at 512 and scaled down for sharp small sizes."""
    s = 512
    c = s / 2
    im("-size", f"{s}x{s}", "xc:none",
       # Rim: dark gold ring, then bright gold.
       "-fill", GOLD_DEEP, "-draw", f"circle {c},{c} {c + 250},{c}",
       "-fill", GOLD, "-draw", f"circle {c},{c} {c + 238},{c}",
       "-fill", GOLD_LIGHT, "-draw", f"circle {c},{c - 4} {c + 222},{c - 4}",
       "-fill", "#2a1f3e", "-draw", f"circle {c},{c} {c + 212},{c}",
       tmp("em0.png"))
    im("-size", f"{s}x{s}", "radial-gradient:#463466-#120d1e", tmp("em_sky.png"))
    im("-size", f"{s}x{s}", "xc:black", "-fill", "white",
       "-draw", f"circle {c},{c} {c + 208},{c}", tmp("em_mask.png"))
    through_mask(tmp("em0.png"), tmp("em_sky.png"), tmp("em_mask.png"), tmp("em1.png"))
    # Crescent: a gold disc with a darker disc cut from it.
    im("-size", f"{s}x{s}", "xc:black", "-fill", "white",
       "-draw", f"circle {c - 20},{c} {c + 130},{c}",
       "-fill", "black", "-draw", f"circle {c + 40},{c - 40} {c + 160},{c - 40}",
       tmp("em_moon_mask.png"))
    im("-size", f"{s}x{s}", "gradient:#fff2c8-#c8913a", tmp("em_gold.png"))
    through_mask(tmp("em1.png"), tmp("em_gold.png"), tmp("em_moon_mask.png"), tmp("em2.png"))
    sx, sy, r1, r2 = c + 95, c - 60, 46, 14
    star = []
    for i in range(8):
        a = math.pi / 4 * i - math.pi / 2
        r = r1 if i % 2 == 0 else r2
        star.append(f"{sx + r * math.cos(a):.1f},{sy + r * math.sin(a):.1f}")
    im(tmp("em2.png"), "-fill", "#fff6da", "-draw", "polygon " + " ".join(star), tmp("em3.png"))
    im(tmp("em3.png"), "-filter", "Lanczos", "-resize", f"{size}x{size}", out)


def draw_icons():
    os.makedirs(ICON_DIR, exist_ok=True)
    for size in (16, 24, 32, 48, 64, 128, 256):
        emblem(size, tmp("icon.png"))
        im(tmp("icon.png"), "-strip", "-define", "png:exclude-chunks=date,time",
           f"PNG32:{os.path.join(ICON_DIR, f'151-{size}.png')}")
    emblem(24, tmp("icon24.png"))
    save(tmp("icon24.png"), 204, alpha=True)


STEPS = [
    ("key", draw_key_background),
    ("backdrop", draw_backdrop),
    ("login", draw_login_buttons),
    ("bars", draw_title_bars),
    ("game", draw_game_buttons),
    ("borders", draw_borders),
    ("big", draw_big_button),
    ("icons", draw_icons),
]


def main():
    global TMP
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", help="comma-separated steps: " +
                        ", ".join(name for name, _ in STEPS))
    args = parser.parse_args()
    if shutil.which("convert") is None:
        sys.exit("draw-skin: ImageMagick's convert is required")
    wanted = set(args.only.split(",")) if args.only else None
    os.makedirs(PNG_DIR, exist_ok=True)
    TMP = tempfile.mkdtemp(prefix="draw-skin-")
    try:
        for name, step in STEPS:
            # Buttons are drawn over the backdrop and bars, so those always run.
            if wanted is None or name in wanted or name in ("backdrop", "bars"):
                step()
    finally:
        shutil.rmtree(TMP, ignore_errors=True)


if __name__ == "__main__":
    main()
