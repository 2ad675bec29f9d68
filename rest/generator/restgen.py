#!/usr/bin/env python3
"""Generates the JSON model classes of the REST interface from its OpenAPI 2.0 document.

Usage: restgen.py API_JSON OUTDIR PARTS

Writes into OUTDIR: swgmodels.h (every model of the document's definitions, namespace Swagger) and
swgmodels_NN.cpp (their implementation over PARTS translation units). Standard library only.
"""

import json
import os
import sys


class Field:
    def __init__(self, key, schema):
        self.key = key
        self.kind = None
        self.ref = None
        self.enum = None
        self.item = None
        if '$ref' in schema:
            self.kind, self.ref = 'object', schema['$ref'].split('/')[-1]
        elif schema.get('x-ov-free-form'):
            self.kind = 'freeform'
        elif 'x-ov-enum' in schema:
            self.kind, self.enum = 'enum', schema['x-ov-enum']
            self.names = schema.get('enum', [])
        elif schema['type'] == 'array':
            items = schema['items']
            if '$ref' in items:
                self.kind, self.ref = 'objlist', items['$ref'].split('/')[-1]
            elif items['type'] == 'string':
                self.kind = 'strlist'
            else:
                self.kind = 'intlist'
        elif schema['type'] == 'string':
            self.kind = {'date-time': 'datetime', 'byte': 'bytes'}.get(schema.get('format'), 'string')
        elif schema['type'] == 'integer':
            self.kind = 'int64' if schema.get('format') == 'int64' else 'int32'
        elif schema['type'] == 'boolean':
            self.kind = 'bool'
        elif schema['type'] == 'number':
            self.kind = 'double'
        else:
            raise SystemExit('unknown schema for %s' % key)

    @property
    def var(self):
        return 'm_' + self.key

    @property
    def flagged(self):
        return self.kind in ('int32', 'int64', 'bool', 'double', 'intlist')

    @property
    def cpp(self):
        return {
            'string': 'QString', 'int32': 'qint32', 'int64': 'qint64', 'bool': 'bool', 'double': 'double',
            'datetime': 'QDateTime', 'bytes': 'QByteArray', 'enum': 'qint32', 'strlist': 'QList<QString>',
            'intlist': 'QList<qint32>', 'freeform': 'SWGObject',
            'object': 'SWG' + (self.ref or ''), 'objlist': 'QList<SWG%s>' % self.ref,
        }[self.kind]

    @property
    def by_ref(self):
        return self.kind not in ('int32', 'int64', 'bool', 'double', 'enum')

    @property
    def getter(self):
        return ('is' if self.kind == 'bool' else 'get') + self.key

    @property
    def setter(self):
        return 'set' + self.key


def load(path):
    doc = json.load(open(path, encoding='utf-8'))
    models = []
    for name, schema in doc['definitions'].items():
        models.append(('SWG' + name, [Field(k, s) for k, s in schema.get('properties', {}).items()]))
    return models


def ordered(models):
    byname = dict(models)
    done, out = set(), []

    def visit(name):
        if name in done:
            return
        done.add(name)
        for f in byname[name]:
            if f.kind == 'object':
                visit('SWG' + f.ref)
            if f.kind == 'objlist':
                visit('SWG' + f.ref)
        out.append(name)

    for name, _ in models:
        visit(name)
    return [(n, byname[n]) for n in out]


def header(models, enums):
    o = ['// Generated from the REST interface description; do not edit.',
         '#ifndef SWGMODELS_H', '#define SWGMODELS_H', '',
         '#include "rest/swgobject.h"', '',
         '#include <QByteArray>', '#include <QDateTime>', '#include <QList>', '#include <QString>',
         '#include <QStringList>', '#include <QMetaType>', '',
         'namespace Swagger {', '',
         '// The name tables of the enumerated keys: a name travels in JSON, its index is held.']
    for en in enums:
        o.append('const QStringList &%sNames();' % en)
    o.append('')
    for name, fields in models:
        o.append('class %s : public SWGObject' % name)
        o.append('{')
        o.append('public:')
        o.append('    %s();' % name)
        o.append('    explicit %s(const QString &json);' % name)
        o.append('    ~%s() override;' % name)
        o.append('    void init();')
        o.append('    void cleanup();')
        o.append('    QString asJson() const override;')
        o.append('    QJsonObject asJsonObject() const override;')
        o.append('    void fromJsonObject(const QJsonObject &json) override;')
        o.append('    void fromJson(const QString &json) override;')
        o.append('    bool isSet() const override;')
        for f in fields:
            arg = ('const %s &' % f.cpp) if f.by_ref else (f.cpp + ' ')
            o.append('    %s %s() const;' % (f.cpp, f.getter))
            o.append('    void %s(%svalue);' % (f.setter, arg))
        o.append('')
        o.append('private:')
        for f in fields:
            init = {'int32': ' = 0', 'int64': ' = 0', 'bool': ' = false', 'double': ' = 0.0', 'enum': ' = -1'}.get(f.kind, '')
            o.append('    %s %s%s;' % (f.cpp, f.var, init))
            if f.flagged:
                o.append('    bool %s_isSet = false;' % f.var)
        o.append('};')
        o.append('')
    o += ['} // namespace Swagger', '']
    # Signals carry models and lists of them: queued connections and spies need them by name.
    for name, _ in models:
        o.append('Q_DECLARE_METATYPE(Swagger::%s)' % name)
        o.append('Q_DECLARE_METATYPE(QList<Swagger::%s>)' % name)
    o += ['', '#endif']
    return '\n'.join(o) + '\n'


def read_stmt(f):
    v = 'json.value(QStringLiteral("%s"))' % f.key
    k = f.kind
    if k == 'string':
        return '%s = SWGConvert::readString(%s);' % (f.var, v)
    if k in ('int32', 'int64', 'bool', 'double'):
        conv = {'int32': 'toInt', 'int64': 'toLongLong', 'bool': 'toBool', 'double': 'toDouble'}[k]
        return '%s_isSet = json.contains(QStringLiteral("%s"));\n    %s = %s.toVariant().%s();' % (f.var, f.key, f.var, v, conv)
    if k == 'datetime':
        return '%s = SWGConvert::readDateTime(%s);' % (f.var, v)
    if k == 'bytes':
        return '%s = SWGConvert::readBytes(%s);' % (f.var, v)
    if k == 'enum':
        return '%s = SWGConvert::readEnum(%s, %sNames());' % (f.var, v, f.enum)
    if k == 'strlist':
        return ('{\n        QList<QString> list;\n        for (const QJsonValue &item : %s.toArray())\n'
                '            list.append(SWGConvert::readString(item));\n        %s = list;\n    }') % (v, f.var)
    if k == 'intlist':
        return ('%s_isSet = json.contains(QStringLiteral("%s"));\n    {\n        QList<qint32> list;\n'
                '        for (const QJsonValue &item : %s.toArray())\n            list.append(item.toVariant().toInt());\n'
                '        %s = list;\n    }') % (f.var, f.key, v, f.var)
    if k == 'objlist':
        return ('{\n        QList<SWG%s> list;\n        for (const QJsonValue &item : %s.toArray()) {\n'
                '            SWG%s element;\n            element.fromJsonObject(item.toObject());\n'
                '            list.append(element);\n        }\n        %s = list;\n    }') % (f.ref, v, f.ref, f.var)
    if k == 'object':
        return '{\n        SWG%s object;\n        object.fromJsonObject(%s.toObject());\n        %s = object;\n    }' % (
            f.ref, v, f.var)
    if k == 'freeform':
        return '%s.fromJsonObject(%s.toObject());' % (f.var, v)
    raise AssertionError(k)


def write_expr(f):
    k = f.kind
    if k == 'string':
        return 'SWGConvert::writeString(%s)' % f.var
    if k in ('int32', 'bool', 'double'):
        return 'QJsonValue(%s)' % f.var
    if k == 'int64':
        return 'QJsonValue(%s)' % f.var
    if k == 'datetime':
        return 'SWGConvert::writeDateTime(%s)' % f.var
    if k == 'bytes':
        return 'SWGConvert::writeBytes(%s)' % f.var
    if k == 'enum':
        return 'SWGConvert::writeEnum(%s, %sNames())' % (f.var, f.enum)
    if k in ('strlist', 'intlist', 'objlist'):
        return 'array'
    if k in ('object', 'freeform'):
        return '%s.asJsonObject()' % f.var
    raise AssertionError(k)


def is_set_expr(f):
    k = f.kind
    if f.flagged and k != 'intlist':
        return '%s_isSet' % f.var
    if k == 'intlist':
        return '(%s_isSet || !%s.isEmpty())' % (f.var, f.var)
    if k in ('string', 'bytes'):
        return '!%s.isNull()' % f.var
    if k == 'enum':
        return '%s >= 0' % f.var
    if k in ('strlist', 'objlist'):
        return '!%s.isEmpty()' % f.var
    if k in ('object', 'freeform'):
        return '%s.isSet()' % f.var
    return None  # date-times take no part


def impl(name, fields):
    o = []
    w = o.append
    w('%s::%s() { init(); }' % (name, name))
    w('%s::%s(const QString &json) { init(); fromJson(json); }' % (name, name))
    w('%s::~%s() = default;' % (name, name))
    w('void %s::init()' % name)
    w('{')
    for f in fields:
        if f.kind in ('int32', 'int64', 'bool', 'double'):
            w('    %s = %s;' % (f.var, 'false' if f.kind == 'bool' else '0'))
            w('    %s_isSet = false;' % f.var)
        elif f.kind == 'enum':
            w('    %s = -1;' % f.var)
        elif f.kind == 'intlist':
            w('    %s.clear();' % f.var)
            w('    %s_isSet = false;' % f.var)
    w('}')
    w('void %s::cleanup() {}' % name)
    w('QString %s::asJson() const { return QString::fromUtf8(QJsonDocument(asJsonObject()).toJson()); }' % name)
    w('QJsonObject %s::asJsonObject() const' % name)
    w('{')
    w('    QJsonObject object;')
    for f in fields:
        if f.kind in ('strlist', 'intlist', 'objlist'):
            w('    {')
            w('        QJsonArray array;')
            w('        for (const auto &item : %s)' % f.var)
            if f.kind == 'objlist':
                w('            array.append(item.asJsonObject());')
            elif f.kind == 'strlist':
                w('            array.append(SWGConvert::writeString(item));')
            else:
                w('            array.append(QJsonValue(item));')
            w('        object.insert(QStringLiteral("%s"), array);' % f.key)
            w('    }')
        else:
            w('    object.insert(QStringLiteral("%s"), %s);' % (f.key, write_expr(f)))
    w('    return object;')
    w('}')
    w('void %s::fromJsonObject(const QJsonObject &json)' % name)
    w('{')
    w('    m_keptObject = json;')
    for f in fields:
        w('    ' + read_stmt(f))
    w('}')
    w('void %s::fromJson(const QString &json) { fromJsonObject(parseObject(json)); }' % name)
    w('bool %s::isSet() const' % name)
    w('{')
    exprs = [e for e in (is_set_expr(f) for f in fields) if e]
    w('    return %s;' % (' || '.join(exprs) if exprs else 'false'))
    w('}')
    for f in fields:
        arg = ('const %s &' % f.cpp) if f.by_ref else (f.cpp + ' ')
        w('%s %s::%s() const { return %s; }' % (f.cpp, name, f.getter, f.var))
        w('void %s::%s(%svalue)' % (name, f.setter, arg))
        w('{')
        w('    %s = value;' % f.var)
        if f.flagged:
            w('    %s_isSet = true;' % f.var)
        w('}')
    w('')
    return '\n'.join(o) + '\n'


def write(path, text):
    if os.path.exists(path) and open(path, encoding='utf-8').read() == text:
        return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    api, outdir, parts = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(outdir, exist_ok=True)
    models = ordered(load(api))
    enums = {}
    for _, fields in models:
        for f in fields:
            if f.kind == 'enum':
                enums[f.enum] = f.names
    write(os.path.join(outdir, 'swgmodels.h'), header(models, list(enums)))
    prologue = ('// Generated from the REST interface description; do not edit.\n'
                '#include "swgmodels.h"\n\n#include "rest/swgconvert.h"\n\n'
                '#include <QJsonArray>\n#include <QJsonDocument>\n#include <QJsonObject>\n#include <QVariant>\n\n'
                'namespace Swagger {\n\n')
    chunks = [[] for _ in range(parts)]
    for i, (name, fields) in enumerate(models):
        chunks[i % parts].append(impl(name, fields))
    for i, chunk in enumerate(chunks):
        text = prologue
        if i == 0:
            for en, names in enums.items():
                text += 'const QStringList &%sNames()\n{\n    static const QStringList names = {%s};\n    return names;\n}\n' % (
                    en, ', '.join('QStringLiteral("%s")' % n for n in names))
            text += '\n'
        text += ''.join(chunk) + '} // namespace Swagger\n'
        write(os.path.join(outdir, 'swgmodels_%02d.cpp' % i), text)


if __name__ == '__main__':
    main()
