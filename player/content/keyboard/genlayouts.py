#!/usr/bin/env python3
"""Writes the keyboard's layout files from the compact per-layout tables.

usage: genlayouts.py layouts.txt output-dir

Each layout of the tables is a header line "[id] displayName | fullName" and,
per keyboard row N (1 to 4), up to six lines of space-separated tokens, one
token per character button of the row:
  bN base characters, sN Shift, aN AltGr, xN Shift+AltGr ("·" for none);
  fN flags: I showInactiveKeys, A showAltInactiveKey, S showShiftAltInactiveKey;
  dN dead levels: b base, s Shift, a AltGr, x Shift+AltGr.
"-" stands for no flags or no dead level, \\uXXXX for a character by its code.
Optional "opt key=value" lines tune the special buttons (backspace=2, shift=2,
and names of Backspace, Enter, Shift).
"""
import re
import sys
from xml.sax.saxutils import quoteattr

COLUMNS = 30
THEMES = {
    'virt_keyboard.xml': dict(backgroundColor='#F3F3F3', backgroundColorEnd='#E3E3E3', dropdownColor='white',
                              defaultButtonColor='white', defaultActiveButtonColor='#00838F',
                              defaultTextColor='#666666', defaultActiveTextColor='white',
                              defaultInactiveTextColor='lightgray', closeString='Close'),
    'virt_keyboard_dark.xml': dict(backgroundColor='#595959', backgroundColorEnd='#444444', dropdownColor='#444444',
                                   defaultButtonColor='#696969', defaultActiveButtonColor='#00838F',
                                   defaultTextColor='white', defaultActiveTextColor='white',
                                   defaultInactiveTextColor='gray', closeString='Close'),
}

COMMENT = """<!--
  The on-screen keyboard's layout file.

  VirtualKeyboard (root): backgroundColor, backgroundColorEnd, dropdownColor, defaultButtonColor,
    defaultActiveButtonColor, defaultTextColor, defaultActiveTextColor, defaultInactiveTextColor, closeString.
  Layout: id, displayName (shown and sorted by), fullName, closeString, enabled (default true).
  Button: columnSpan, rowSpan (default 2 each; the grid has 30 columns, a keyboard row is 2 grid rows),
    color, activeColor, textColor, activeTextColor, inactiveTextColor, icon, activeIcon, iconWidth,
    iconHeight (default 32), placeholder, showInactiveKeys, showAltInactiveKey, showShiftAltInactiveKey.
  Key: keyValue, keyText, displayName, dead, layout, and the level: none (base), shift, alt, or shift and alt.

  Giving the buttons of all layouts the same positions and sizes makes switching layouts cheaper; placeholders
  line them up (two placeholders of 2 and 1 columns rather than one of 3 where another layout has a
  2-column button).
-->
"""

ICONS = 'qrc:/images/icons/'


def unescape(token):
    return re.sub(r'\\u([0-9A-Fa-f]{4})', lambda m: chr(int(m.group(1), 16)), token)


def parse(path):
    layouts = []
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw.rstrip('\n')
            if not line.strip() or line.startswith('#'):
                continue
            if line.startswith('['):
                ident, rest = line[1:].split(']', 1)
                display, full = (part.strip() for part in rest.split('|'))
                layouts.append(dict(id=ident, displayName=display, fullName=full, rows={}, opt={}))
                continue
            head, *tokens = line.split()
            if head == 'opt':
                for token in tokens:
                    key, value = token.split('=', 1)
                    layouts[-1]['opt'][key] = unescape(value)
                continue
            kind, row = head[0], int(head[1:])
            layouts[-1]['rows'].setdefault(row, {})[kind] = [unescape(t) for t in tokens]
    return layouts


def attrs(**values):
    return ''.join(' %s=%s' % (k, quoteattr(str(v))) for k, v in values.items() if v is not None)


def special(key, display, span=2, icon=None, active_icon=None, text=None):
    icon_attrs = {}
    if icon:
        icon_attrs = dict(icon=ICONS + icon, iconWidth=20, iconHeight=20)
        if active_icon:
            icon_attrs['activeIcon'] = ICONS + active_icon
    button = '      <Button%s>' % attrs(columnSpan=span if span != 2 else None, **icon_attrs)
    return button + '<Key%s/></Button>' % attrs(keyValue=key, keyText=text, displayName=display)


def placeholder(span):
    return '      <Button%s/>' % attrs(columnSpan=span if span != 2 else None, placeholder='true')


def padding(gap):
    return [placeholder(2)] * (gap // 2) + ([placeholder(1)] if gap % 2 else [])


def default_flags(table, i):
    # Symbols show every level; letters show their AltGr character in a corner.
    if not table['b'][i].isalpha():
        return 'I'
    alt = table.get('a')
    return 'A' if alt and i < len(alt) and alt[i] != '·' else '-'


def char_buttons(layout, row):
    table = layout['rows'][row]
    base = table['b']
    out = []
    for i, char in enumerate(base):
        flags = table['f'][i] if 'f' in table else default_flags(table, i)
        dead = table.get('d', ['-'] * len(base))[i]
        button = '      <Button%s>' % attrs(showInactiveKeys='true' if 'I' in flags else None,
                                           showAltInactiveKey='true' if 'A' in flags else None,
                                           showShiftAltInactiveKey='true' if 'S' in flags else None)
        keys = []
        for kind, level, extra in (('b', 'b', {}), ('s', 's', dict(shift='true')), ('a', 'a', dict(alt='true')),
                                   ('x', 'x', dict(shift='true', alt='true'))):
            values = table.get(kind)
            value = values[i] if values and i < len(values) else '·'
            if value == '·':
                continue
            keys.append('<Key%s/>' % attrs(keyValue=value, dead='true' if level in dead else None, **extra))
        out.append(button + ''.join(keys) + '</Button>')
    return out


def layout_xml(layout):
    opt = layout['opt']
    names = dict(Backspace=opt.get('backspaceName', 'Backspace'), Enter=opt.get('enterName', 'Enter'),
                 Shift=opt.get('shiftName', 'Shift'))
    backspace_span = int(opt.get('backspace', 4))
    shift_span = int(opt.get('shift', 3))
    rows = []
    chars = char_buttons(layout, 1)
    rows.append(chars + padding(COLUMNS - 2 * len(chars) - backspace_span)
                + [special('Backspace', names['Backspace'], backspace_span, 'backspace_key.svg')])
    chars = char_buttons(layout, 2)
    rows.append([special('Tab', 'Tab', 3, 'tab_key.svg')] + chars + padding(COLUMNS - 3 - 2 * len(chars)))
    chars = char_buttons(layout, 3)
    rows.append([placeholder(2)] + chars + padding(COLUMNS - 2 - 2 * len(chars) - 4)
                + [special('Enter', names['Enter'], 4, 'enter_key.svg')])
    chars = char_buttons(layout, 4)
    rows.append([special('Shift', names['Shift'], shift_span, 'shift_key.svg', 'active_shift_key.svg')] + chars
                + padding(COLUMNS - shift_span - 2 * len(chars) - 4)
                + [special('Up', '\u2191', 2, 'arrow_up.svg'), placeholder(2)])
    rows.append([placeholder(5), special('AltGr', 'AltGr', 3), special('Space', '', 10, 'space_key.svg', text=' '),
                 special('AltGr', 'AltGr', 3), placeholder(3), special('Left', '\u2190', 2, 'arrow_left.svg'),
                 special('Down', '\u2193', 2, 'arrow_down.svg'), special('Right', '\u2192', 2, 'arrow_right.svg')])
    lines = ['  <Layout%s>' % attrs(id=layout['id'], displayName=layout['displayName'], fullName=layout['fullName'])]
    for number, row in enumerate(rows, 1):
        lines.append('    <!-- row %d -->' % number)
        lines.extend(row)
    lines.append('  </Layout>')
    return '\n'.join(lines)


def main():
    layouts = parse(sys.argv[1])
    body = '\n'.join(layout_xml(layout) for layout in layouts)
    for name, theme in THEMES.items():
        with open('%s/%s' % (sys.argv[2], name), 'w', encoding='utf-8') as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n')
            f.write(COMMENT)
            f.write('<VirtualKeyboard%s>\n%s\n</VirtualKeyboard>\n' % (attrs(**theme), body))


if __name__ == '__main__':
    main()
