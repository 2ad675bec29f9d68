#!/usr/bin/env python3
"""Generates the C++ value classes and the service proxy of a SOAP service from its WSDL.

Usage: soapgen.py WSDL OUTDIR PARTS [OTHER_WSDL...]

The value classes of every service share one C++ namespace: a class name that WSDL and one of the
OTHER_WSDL descriptions both define stops the generation, instead of two definitions meeting in one program.

Writes into OUTDIR:
  <service>types.h              every value class, enumeration and simple type
  <service>types_NN.cpp         their implementation, split over PARTS translation units
  <service>soap12.h / .cpp      the proxy (a QObject: moc runs over the header)
  <service>fill.h / .cpp        test support: random fill, comparison and the request registry

Only the standard library is used, and nothing but the given WSDL is read.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

XSD = 'http://www.w3.org/2001/XMLSchema'
WSDL = 'http://schemas.xmlsoap.org/wsdl/'
SOAP12 = 'http://schemas.xmlsoap.org/wsdl/soap12/'
OV = 'urn:orvanta:soapgen'

BUILTIN = {
    # xsd type: (C++ member type, setter argument by reference, default initialiser)
    'string': ('QString', True, None),
    'int': ('qint32', False, '0'),
    'unsignedInt': ('quint32', False, '0'),
    'long': ('qint64', False, '0'),
    'boolean': ('bool', False, 'false'),
    'decimal': ('float', False, '0.0f'),
    'base64Binary': ('QByteArray', True, None),
}

SELF_TYPED_SKIP = False

CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char char16_t
char32_t class compl const constexpr const_cast continue decltype default delete do double dynamic_cast
else enum explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register reinterpret_cast return
short signed sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
serialize deserialize clone'''.split())


def q(tag, ns=XSD):
    return '{%s}%s' % (ns, tag)


class Member:
    """One element or attribute of a complex type."""

    def __init__(self, name):
        self.name = name
        self.kind = None          # builtin, simple, enum, class, pointer
        self.xsd = None           # builtin xsd type name
        self.cls = None           # class name for simple, enum, class and pointer kinds
        self.wire = None          # wire type name (for simple and enum kinds)
        self.type_ns = None       # C++ expression of the type's namespace (simple kinds)
        self.optional = False     # has a nil flag
        self.nillable = False
        self.repeated = False
        self.attribute = False
        self.poly = False

    @property
    def getter(self):
        g = self.name[0].lower() + self.name[1:]
        return g + '_' if g in CPP_KEYWORDS else g

    @property
    def setter(self):
        return 'set' + self.name[0].upper() + self.name[1:]

    @property
    def var(self):
        return 'm_' + re.sub(r'\W', '_', self.name)


class Cls:
    def __init__(self, name, wire):
        self.name = name
        self.wire = wire
        self.base = None
        self.members = []
        self.is_list = False
        self.poly = False
        self.derived = []

    @property
    def elements(self):
        return [m for m in self.members if not m.attribute]

    @property
    def attributes(self):
        return [m for m in self.members if m.attribute]

    @property
    def has_data(self):
        return bool(self.members)


class Model:
    def __init__(self, path):
        self.tree = ET.parse(path)
        root = self.tree.getroot()
        self.tns = root.get('targetNamespace')
        # prefixes are not kept by ElementTree; read them from the raw text
        text = open(path, encoding='utf-8').read()
        self.prefix_of = {uri: p for p, uri in re.findall(r'xmlns:(\w+)="([^"]+)"', text)}
        self.classes = {}
        self.order = []
        self.enums = {}        # class name -> (wire, [(number, name)])
        self.enum_order = []
        self.simple = {}       # class name -> (wire, namespace uri, pattern)
        self.simple_by_qname = {}
        self.ops = []
        svc = root.find(q('service', WSDL))
        self.service = svc.get('name')
        port = svc.find(q('port', WSDL))
        self.binding = port.get('name')
        self.location = port.find(q('address', SOAP12)).get('location')
        for schema in root.iter(q('schema')):
            ns = schema.get('targetNamespace')
            for st in schema.findall(q('simpleType')):
                self.read_simple(st, ns)
        for schema in root.iter(q('schema')):
            if schema.get('targetNamespace') != self.tns:
                continue
            for el in schema.findall(q('element')):
                ct = el.find(q('complexType'))
                self.read_complex(el.get('name'), ct)
            for ct in schema.findall(q('complexType')):
                name = ct.get('name')
                if 'TNS__' + name in self.classes:
                    continue  # a result type that shares its name with its response element
                self.read_complex(name, ct)
        for op in root.find(q('portType', WSDL)).findall(q('operation', WSDL)):
            self.ops.append(op.get('name'))
        self.resolve()

    def class_of_qname(self, qname):
        prefix, local = qname.split(':')
        return prefix, local

    def read_simple(self, st, ns):
        name = st.get('name')
        restr = st.find(q('restriction'))
        if ns == self.tns:
            values = []
            for en in restr.findall(q('enumeration')):
                num = en.find('.//' + q('number', OV))
                values.append((int(num.text), en.get('value')))
            cname = 'TNS__' + name
            self.enums[cname] = (name, values)
            self.enum_order.append(cname)
        else:
            pat = restr.find(q('pattern')).get('value')
            prefix = self.prefix_of[ns]
            cname = prefix.upper() + '__' + name[0].upper() + name[1:]
            self.simple[cname] = (name, ns, pat)
            self.simple_by_qname[(prefix, name)] = cname

    def read_complex(self, name, ct):
        c = Cls('TNS__' + name, name)
        self.classes[c.name] = c
        self.order.append(c.name)
        if ct is None:
            return
        holder = ct
        cc = ct.find(q('complexContent'))
        if cc is not None:
            ext = cc.find(q('extension'))
            c.base = 'TNS__' + ext.get('base').split(':')[1]
            holder = ext
        seq = holder.find(q('sequence'))
        if seq is not None:
            for el in seq.findall(q('element')):
                c.members.append(self.read_member(el, False))
        for at in holder.findall(q('attribute')):
            c.members.append(self.read_member(at, True))
        if name.startswith('ArrayOf') and len(c.members) == 1 and c.members[0].repeated and not c.base:
            c.is_list = True

    def read_member(self, el, attribute):
        m = Member(el.get('name'))
        m.attribute = attribute
        m.qtype = el.get('type')
        held = el.find('.//' + q('member', OV))
        if attribute:
            m.optional = el.get('use', 'optional') != 'required'
        else:
            m.optional = el.get('minOccurs', '1') == '0'
            m.repeated = el.get('maxOccurs', '1') == 'unbounded'
            m.nillable = el.get('nillable') == 'true'
        if held is not None and held.get('held') == 'pointer':
            m.kind = 'pointer'
            m.cls = 'TNS__' + held.get('class')
            m.optional = False
        return m

    def resolve(self):
        xsd_prefix = self.prefix_of[XSD]
        tns_prefix = self.prefix_of[self.tns]
        for c in self.classes.values():
            for m in c.members:
                prefix, local = m.qtype.split(':')
                if m.kind == 'pointer':
                    continue
                if prefix == xsd_prefix:
                    m.kind, m.xsd = 'builtin', local
                elif (prefix, local) in self.simple_by_qname:
                    m.kind = 'simple'
                    m.cls = self.simple_by_qname[(prefix, local)]
                    m.wire = local
                elif prefix == tns_prefix and 'TNS__' + local in self.enums:
                    m.kind, m.cls, m.wire = 'enum', 'TNS__' + local, local
                elif prefix == tns_prefix:
                    m.kind, m.cls = 'class', 'TNS__' + local
                    assert m.cls in self.classes, m.cls
                else:
                    raise SystemExit('unknown type ' + m.qtype)
        for c in self.classes.values():
            if c.base:
                self.classes[c.base].derived.append(c.name)
        for c in self.classes.values():
            if c.base or c.derived:
                c.poly = True
        for c in self.classes.values():
            for m in c.members:
                if m.kind == 'class' and self.classes[m.cls].poly:
                    m.poly = True

    def chain(self, c):
        """The class and its bases, most derived first."""
        out = []
        while c:
            out.append(c)
            c = self.classes[c.base] if c.base else None
        return out


# ---------------------------------------------------------------------------------------------
# C++ helpers

def member_type(m):
    if m.kind == 'builtin':
        t = BUILTIN[m.xsd][0]
    elif m.kind == 'pointer':
        return 'QSharedPointer<%s>' % m.cls
    else:
        t = m.cls
    return 'QList<%s>' % t if m.repeated else t


def getter_type(m):
    if m.kind == 'pointer':
        return 'const %s *' % m.cls
    return member_type(m)


def arg_type(m):
    if m.kind == 'pointer':
        return 'const %s &' % m.cls
    if m.kind == 'builtin' and not m.repeated and not BUILTIN[m.xsd][1]:
        return member_type(m) + ' '
    return 'const %s &' % member_type(m)


def default_init(m):
    if m.kind == 'builtin' and not m.repeated:
        return BUILTIN[m.xsd][2]
    return None


def cstr(s):
    return 'QStringLiteral("%s")' % s


class Emitter:
    def __init__(self, model, outdir, parts):
        self.m = model
        self.outdir = outdir
        self.parts = parts
        self.base = self.m.service.lower()

    def write(self, name, text):
        path = os.path.join(self.outdir, name)
        # Leave an unchanged file alone so that a regenerated tree does not rebuild everything.
        if os.path.exists(path) and open(path, encoding='utf-8').read() == text:
            return
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)

    # ---------------------------------------------------------------- header
    def header(self):
        m = self.m
        o = []
        w = o.append
        guard = self.base.upper() + 'TYPES_H'
        w('// Generated from the service description; do not edit.')
        w('#ifndef %s' % guard)
        w('#define %s' % guard)
        w('')
        w('#include <KDSoapClient/KDSoapValue.h>')
        w('#include <QList>')
        w('#include <QSharedDataPointer>')
        w('#include <QSharedPointer>')
        w('#include <QString>')
        w('#include <QVariant>')
        w('')
        w('// X11 defines these as macros; the enumerators and getters below carry the same names.')
        for mac in ('None', 'Status', 'Bool', 'True', 'False', 'Success', 'Always'):
            w('#pragma push_macro("%s")' % mac)
            w('#undef %s' % mac)
        w('')
        w('namespace %s {' % self.m.service)
        w('// The namespace of every element and own type of the service, and the prefix of every SOAP action.')
        w('QString serviceNamespace();')
        for cname, (wire, ns, pat) in m.simple.items():
            w('// The namespace of the simple type %s.' % wire)
            w('QString %sNamespace();' % cname.split('__')[0].lower())
        w('// The endpoint used while none was set.')
        w('QString builtInEndpoint();')
        w('}')
        w('')
        for cname in m.order:
            w('class %s;' % cname)
        w('')
        for cname, (wire, ns, pat) in m.simple.items():
            w('class %s' % cname)
            w('{')
            w('public:')
            w('    %s();' % cname)
            w('    %s(const QString &value);' % cname)
            w('    void setValue(const QString &value);')
            w('    QString value() const;')
            w('    operator QString() const;')
            w('    QVariant serialize() const;')
            w('    void deserialize(const QVariant &value);')
            w('')
            w('private:')
            w('    QString m_value;')
            w('};')
            w('')
        for cname in m.enum_order:
            wire, values = m.enums[cname]
            w('class %s' % cname)
            w('{')
            w('public:')
            if values:
                w('    // A fixed underlying type: numbers outside the table are legal values (they arrive by setType or a cast).')
                w('    enum Type : int { %s };' % ', '.join('%s = %d' % (n, v) for v, n in values))
            else:
                w('    // The names of these values are not known here: every value is written as unknown.')
                w('    enum Type : int {};')
            w('    %s();' % cname)
            w('    %s(const Type &type);' % cname)
            w('    void setType(Type type);')
            w('    Type type() const;')
            w('    operator Type() const;')
            w('    QVariant serialize() const;')
            w('    void deserialize(const QVariant &value);')
            w('    // Whether the last reading met a name of the table; a value that was never read counts as')
            w('    // not recognised, so that a reply without the element can be told from one that names 0.')
            w('    bool isRecognised() const;')
            w('')
            w('private:')
            w('    Type m_type = Type(0);')
            w('    bool m_recognised = false;')
            w('};')
            w('')
        # classes, bases first
        done = set()

        def emit(cname):
            if cname in done:
                return
            c = m.classes[cname]
            if c.base:
                emit(c.base)
            done.add(cname)
            self.class_decl(c, w)

        for cname in m.order:
            emit(cname)
        for mac in ('None', 'Status', 'Bool', 'True', 'False', 'Success', 'Always'):
            w('#pragma pop_macro("%s")' % mac)
        w('')
        w('#endif')
        return '\n'.join(o) + '\n'

    def class_decl(self, c, w):
        virt = 'virtual ' if c.poly and not c.base else ''
        ovr = ' override' if c.base else ''
        inherit = ' : public %s' % c.base if c.base else ''
        w('class %s%s' % (c.name, inherit))
        w('{')
        w('public:')
        w('    %s();' % c.name)
        w('    %s(const %s &other);' % (c.name, c.name))
        w('    %s &operator=(const %s &other);' % (c.name, c.name))
        # slot order of the virtual table: serialize, deserialize, destructor, clone
        w('    %sKDSoapValue serialize(const QString &valueName) const%s;' % (virt, ovr))
        w('    %svoid deserialize(const KDSoapValue &mainValue)%s;' % (virt, ovr))
        w('    %s~%s()%s;' % (virt, c.name, ovr))
        if c.poly:
            w('    %s%s *clone() const%s;' % (virt, c.name, ovr))
        for mem in c.members:
            w('    %s %s() const;' % (getter_type(mem).strip(), mem.getter))
            if mem.kind == 'pointer':
                w('    KDSoapValue %sRaw() const;' % mem.getter)
            w('    void %s(%s%s);' % (mem.setter, arg_type(mem), mem.getter if mem.getter != mem.setter else 'value'))
        if c.has_data:
            w('')
            w('private:')
            if self.self_typed(c):
                w('    void readAt(const KDSoapValue &mainValue, int depth);')
            w('    class PrivateDPtr;')
            w('    QSharedDataPointer<PrivateDPtr> d_ptr;')
        w('};')
        w('')

    # ---------------------------------------------------------------- implementation
    def impl_prologue(self):
        return ('// Generated from the service description; do not edit.\n'
                '#include "%stypes.h"\n\n'
                '#include "soap/soapconvert.h"\n\n'
                '#include <KDSoapClient/KDSoapNamespaceManager.h>\n'
                '#include <QMessageLogger>\n\n'
                '#pragma push_macro("None")\n#undef None\n\n'
                'namespace {\n'
                'inline QString xsdNs() { return KDSoapNamespaceManager::xmlSchema2001(); }\n'
                'inline QString tnsNs() { return %s::serviceNamespace(); }\n'
                '}\n\n') % (self.base, self.m.service)

    def impl_globals(self):
        m = self.m
        o = []
        w = o.append
        w('QString %s::serviceNamespace() { return %s; }' % (m.service, cstr(m.tns)))
        for cname, (wire, ns, pat) in m.simple.items():
            w('QString %s::%sNamespace() { return %s; }' % (m.service, cname.split('__')[0].lower(), cstr(ns)))
        w('QString %s::builtInEndpoint() { return %s; }' % (m.service, cstr(m.location)))
        w('')
        for cname, (wire, ns, pat) in m.simple.items():
            pat_c = pat.replace('\\', '\\\\')
            w('%s::%s() = default;' % (cname, cname))
            w('%s::%s(const QString &value) { setValue(value); }' % (cname, cname))
            w('void %s::setValue(const QString &value)' % cname)
            w('{')
            w('    SoapConvert::checkPattern(value, QStringLiteral("%s"), "Invalid range in %s::setValue()");' % (pat_c, cname))
            w('    m_value = value;')
            w('}')
            w('QString %s::value() const { return m_value; }' % cname)
            w('%s::operator QString() const { return m_value; }' % cname)
            w('QVariant %s::serialize() const { return QVariant(m_value); }' % cname)
            w('void %s::deserialize(const QVariant &value) { m_value = SoapConvert::readText(value); }' % cname)
            w('')
        for cname in m.enum_order:
            wire, values = m.enums[cname]
            tab = 'k%sNames' % cname[5:]
            if values:
                w('static const SoapConvert::EnumName %s[] = {' % tab)
                for v, n in values:
                    w('    { "%s", %d },' % (n, v))
                w('};')
                ref = '%s, int(sizeof(%s) / sizeof(%s[0]))' % (tab, tab, tab)
            else:
                ref = 'nullptr, 0'
            w('%s::%s() = default;' % (cname, cname))
            w('%s::%s(const Type &type) : m_type(type) {}' % (cname, cname))
            w('void %s::setType(Type type) { m_type = type; }' % cname)
            w('%s::Type %s::type() const { return m_type; }' % (cname, cname))
            w('%s::operator Type() const { return m_type; }' % cname)
            w('bool %s::isRecognised() const { return m_recognised; }' % cname)
            w('QVariant %s::serialize() const { return SoapConvert::enumName(int(m_type), %s); }' % (cname, ref))
            w('void %s::deserialize(const QVariant &value)' % cname)
            w('{')
            w('    int number = 0;')
            w('    m_recognised = SoapConvert::enumValue(value, %s, "%s", &number);' % (ref, cname))
            w('    if (m_recognised)')
            w('        m_type = Type(number);')
            w('}')
            w('')
        return '\n'.join(o) + '\n'

    def private_decl(self, c, w):
        if not c.has_data:
            return
        w('class %s::PrivateDPtr : public QSharedData' % c.name)
        w('{')
        w('public:')
        for mem in c.members:
            init = default_init(mem)
            w('    %s %s%s;' % (member_type(mem), mem.var, (' = %s' % init) if init else ''))
            if mem.kind == 'pointer':
                w('    KDSoapValue %s_raw;' % mem.var)
            if mem.optional:
                w('    bool %s_nil = true;' % mem.var)
        w('};')
        w('')

    def child_expr(self, mem, val, name):
        """A KDSoapValue expression for one simple-kind value."""
        if mem.kind == 'builtin':
            conv = {
                'string': 'SoapConvert::textVariant(%s)',
                'int': 'QVariant(%s)',
                'unsignedInt': 'QVariant(%s)',
                'long': 'QVariant(qlonglong(%s))',
                'boolean': 'QVariant(%s)',
                'decimal': 'SoapConvert::decimalVariant(%s)',
                'base64Binary': 'SoapConvert::base64Variant(%s)',
            }[mem.xsd] % val
            return 'KDSoapValue(%s, %s, xsdNs(), QStringLiteral("%s"))' % (name, conv, mem.xsd)
        if mem.kind == 'simple':
            return 'KDSoapValue(%s, %s.serialize(), %s::%sNamespace(), QStringLiteral("%s"))' % (
                name, val, self.m.service, mem.cls.split('__')[0].lower(), mem.wire)
        if mem.kind == 'enum':
            return 'KDSoapValue(%s, %s.serialize(), tnsNs(), QStringLiteral("%s"))' % (name, val, mem.wire)
        if mem.kind == 'class':
            return '%s.serialize(%s)' % (val, name)
        raise AssertionError(mem.kind)

    def read_expr(self, mem, target, val):
        """A statement reading child value `val` into `target`."""
        if mem.kind == 'builtin':
            fn = {
                'string': 'readText', 'int': 'readInt', 'unsignedInt': 'readUInt', 'long': 'readLong',
                'boolean': 'readBool', 'decimal': 'readDecimal', 'base64Binary': 'readBytes',
            }[mem.xsd]
            return '%s = SoapConvert::%s(%s.value());' % (target, fn, val)
        if mem.kind in ('simple', 'enum'):
            return '%s.deserialize(%s.value());' % (target, val)
        if mem.kind == 'class':
            return '%s.deserialize(%s);' % (target, val)
        raise AssertionError(mem.kind)

    def item_read(self, mem, listvar, val):
        if mem.kind == 'builtin':
            fn = {
                'string': 'readText', 'int': 'readInt', 'unsignedInt': 'readUInt', 'long': 'readLong',
                'boolean': 'readBool', 'decimal': 'readDecimal', 'base64Binary': 'readBytes',
            }[mem.xsd]
            return '%s.append(SoapConvert::%s(%s.value()));' % (listvar, fn, val)
        return '{ %s item; %s %s.append(item); }' % (
            member_type_single(mem), self.read_expr(mem, 'item', val), listvar)

    def self_typed(self, c):
        return any(mm.kind == 'pointer' and mm.cls == c.name for mm in c.members)

    def class_impl(self, c, w):
        m = self.m
        self.private_decl(c, w)
        n = c.name
        init = []
        if c.base:
            init.append('%s()' % c.base)
        if c.has_data:
            init.append('d_ptr(new PrivateDPtr)')
        w('%s::%s()%s {}' % (n, n, (' : ' + ', '.join(init)) if init else ''))
        if not c.poly:
            w('%s::%s(const %s &) = default;' % (n, n, n))
        else:
            inits = (['%s(other)' % c.base] if c.base else []) + (['d_ptr(other.d_ptr)'] if c.has_data else [])
            if inits:
                w('%s::%s(const %s &other) : %s {}' % (n, n, n, ', '.join(inits)))
            else:
                w('%s::%s(const %s &) {}' % (n, n, n))
        if c.poly:
            w('%s &%s::operator=(const %s &other)' % (n, n, n))
            w('{')
            if c.has_data:
                w('    d_ptr = other.d_ptr;')
            if c.base:
                w('    %s::operator=(other);' % c.base)
            if not c.has_data and not c.base:
                w('    Q_UNUSED(other)')
            w('    return *this;')
            w('}')
        else:
            w('%s &%s::operator=(const %s &) = default;' % (n, n, n))
        w('%s::~%s() = default;' % (n, n))
        if c.poly:
            w('%s *%s::clone() const { return new %s(*this); }' % (n, n, n))
        # accessors
        for mem in c.members:
            if mem.kind == 'pointer':
                w('const %s *%s::%s() const { return d_ptr->%s.data(); }' % (mem.cls, n, mem.getter, mem.var))
                w('KDSoapValue %s::%sRaw() const { return d_ptr->%s_raw; }' % (n, mem.getter, mem.var))
                copy = 'value.clone()' if m.classes[mem.cls].poly else 'new %s(value)' % mem.cls
                w('void %s::%s(const %s &value)' % (n, mem.setter, mem.cls))
                w('{')
                w('    QSharedPointer<%s> copy(%s);' % (mem.cls, copy))
                w('    d_ptr->%s = copy;' % mem.var)
                w('}')
                continue
            w('%s %s::%s() const { return d_ptr->%s; }' % (getter_type(mem).strip(), n, mem.getter, mem.var))
            argname = mem.getter if mem.getter != mem.setter else 'value'
            w('void %s::%s(%s%s)' % (n, mem.setter, arg_type(mem), argname))
            w('{')
            if mem.optional:
                w('    d_ptr->%s_nil = false;' % mem.var)
            w('    d_ptr->%s = %s;' % (mem.var, argname))
            w('}')
        # writer
        w('KDSoapValue %s::serialize(const QString &valueName) const' % n)
        w('{')
        if c.base:
            w('    KDSoapValue mainValue = %s::serialize(valueName);' % c.base)
            w('    mainValue.setType(tnsNs(), QStringLiteral("%s"));' % c.wire)
        else:
            w('    KDSoapValue mainValue(valueName, QVariant(), tnsNs(), QStringLiteral("%s"));' % c.wire)
        if c.has_data:
            w('    KDSoapValueList &args = mainValue.childValues();')
            if c.elements or c.is_list:
                w('    mainValue.setQualified(true);')
            if c.attributes:
                w('    KDSoapValueList attributes;')
            for mem in c.members:
                self.write_member(c, mem, w)
            if c.attributes:
                w('    args.attributes() << attributes;')
        w('    return mainValue;')
        w('}')
        # reader
        has_ptr = self.self_typed(c)
        if has_ptr:
            w('void %s::deserialize(const KDSoapValue &mainValue) { readAt(mainValue, 0); }' % n)
            w('void %s::readAt(const KDSoapValue &mainValue, int depth)' % n)
        else:
            w('void %s::deserialize(const KDSoapValue &mainValue)' % n)
        w('{')
        if c.base:
            w('    %s::deserialize(mainValue);' % c.base)
        if not c.has_data:
            if not c.base:
                w('    Q_UNUSED(mainValue)')
        else:
            if c.elements:
                w('    const KDSoapValueList &args = mainValue.childValues();')
                w('    for (const KDSoapValue &val : args) {')
                w('        const QString name = val.name();')
                first = True
                for mem in c.elements:
                    w('        %sif (name == QLatin1String("%s")) {' % ('' if first else '} else ', mem.name))
                    first = False
                    self.read_member(mem, w)
                w('        }')
                w('    }')
            if c.attributes:
                w('    for (const KDSoapValue &val : mainValue.childValues().attributes()) {')
                w('        const QString name = val.name();')
                first = True
                for mem in c.attributes:
                    w('        %sif (name == QLatin1String("%s")) {' % ('' if first else '} else ', mem.name))
                    first = False
                    self.read_member(mem, w)
                w('        }')
                w('    }')
        w('}')
        w('')

    def write_member(self, c, mem, w):
        ind = '    '
        name = cstr(mem.name)
        if mem.kind == 'pointer':
            w('%sif (d_ptr->%s) {' % (ind, mem.var))
            w('%s    KDSoapValue child = d_ptr->%s->serialize(%s);' % (ind, mem.var, name))
            w('%s    SoapConvert::placeChild(args, child, tnsNs(), SoapConvert::TestNil);' % ind)
            w('%s}' % ind)
            return
        flags = []
        if mem.nillable or (c.is_list and mem.nillable):
            flags.append('SoapConvert::Nillable')
        if mem.attribute:
            flags.append('SoapConvert::Attribute')
        if mem.repeated:
            w('%sfor (const auto &item : d_ptr->%s) {' % (ind, mem.var))
            w('%s    KDSoapValue child = %s;' % (ind, self.child_expr(mem, 'item', name)))
            w('%s    SoapConvert::placeChild(args, child, tnsNs(), %s);' % (ind, ' | '.join(flags) or 'SoapConvert::Plain'))
            w('%s}' % ind)
            return
        if mem.optional:
            flags.append('SoapConvert::TestNil')
            w('%sif (!d_ptr->%s_nil) {' % (ind, mem.var))
        else:
            w('%s{' % ind)
        ind2 = ind + '    '
        target = 'attributes' if mem.attribute else 'args'
        w('%sKDSoapValue child = %s;' % (ind2, self.child_expr(mem, 'd_ptr->' + mem.var, name)))
        w('%sSoapConvert::placeChild(%s, child, tnsNs(), %s);' % (ind2, target, ' | '.join(flags) or 'SoapConvert::Plain'))
        w('%s}' % ind)

    def read_member(self, mem, w):
        ind = '            '
        if mem.kind == 'pointer':
            poly = self.m.classes[mem.cls].poly
            w('%sd_ptr->%s_raw = val;' % (ind, mem.var))
            if poly:
                # Copies of this value share the old object: read into a clone of it.
                w('%sQSharedPointer<%s> object(d_ptr->%s ? d_ptr->%s->clone() : new %s);' % (
                    ind, mem.cls, mem.var, mem.var, mem.cls))
                w('%sobject->deserialize(val);' % ind)
            else:
                w('%sQSharedPointer<%s> object(d_ptr->%s ? new %s(*d_ptr->%s) : new %s);' % (
                    ind, mem.cls, mem.var, mem.cls, mem.var, mem.cls))
                w('%s// One level only: no caller reads deeper, and a hostile reply could nest without end.' % ind)
                w('%sif (depth == 0)' % ind)
                w('%s    object->readAt(val, 1);' % ind)
            w('%sd_ptr->%s = object;' % (ind, mem.var))
            return
        if mem.repeated:
            w('%s%s' % (ind, self.item_read(mem, 'd_ptr->' + mem.var, 'val')))
        else:
            w('%s%s' % (ind, self.read_expr(mem, 'd_ptr->' + mem.var, 'val')))
        if mem.optional:
            w('%sd_ptr->%s_nil = false;' % (ind, mem.var))

    def implementation(self):
        m = self.m
        chunks = [[] for _ in range(self.parts)]
        for i, cname in enumerate(m.order):
            chunks[i % self.parts].append(cname)
        files = []
        for i, chunk in enumerate(chunks):
            o = []
            w = o.append
            text = self.impl_prologue()
            if i == 0:
                text += self.impl_globals()
            for cname in chunk:
                self.class_impl(m.classes[cname], w)
            text += '\n'.join(o) + '\n#pragma pop_macro("None")\n'
            name = '%stypes_%02d.cpp' % (self.base, i)
            self.write(name, text)
            files.append(name)
        return files

    # ---------------------------------------------------------------- proxy
    def op_info(self, op):
        m = self.m
        resp = m.classes['TNS__%sResponse' % op]
        return resp.has_data

    def proxy(self):
        m = self.m
        cls = m.binding
        svc = m.service
        h = []
        w = h.append
        guard = (self.base + 'soap12_h').upper()
        w('// Generated from the service description; do not edit.')
        w('#ifndef %s' % guard)
        w('#define %s' % guard)
        w('')
        w('#include "%stypes.h"' % self.base)
        w('')
        w('#include <KDSoapClient/KDSoapClientInterface.h>')
        w('#include <KDSoapClient/KDSoapMessage.h>')
        w('#include <KDSoapClient/KDSoapPendingCallWatcher.h>')
        w('#include <QObject>')
        w('#include <memory>')
        w('')
        w('namespace %s {' % svc)
        w('')
        w('// The client of the %s service over SOAP 1.2. One object serves one thread: a blocking' % svc)
        w('// method blocks that thread until the reply (or the time-out); the reply slots of the')
        w('// asynchronous calls run in the thread of the proxy.')
        w('class %s : public QObject' % cls)
        w('{')
        w('    Q_OBJECT')
        w('public:')
        w('    explicit %s(QObject *parent = nullptr);' % cls)
        w('    ~%s() override;' % cls)
        w('    void setEndPoint(const QString &endPoint);')
        w('    // Ignores every TLS error of later connections; warns at each use.')
        w('    void ignoreSslErrors();')
        w('    void setSoapVersion(KDSoapClientInterface::SoapVersion soapVersion);')
        w('    // Time-out of one call in milliseconds (applies to calls started afterwards).')
        w('    void setTimeout(int msecs);')
        w('    int timeout() const;')
        w('    static constexpr int defaultTimeout = 60000;')
        w('    // The text of the last blocking call\'s fault, empty when it succeeded.')
        w('    QString lastError() const;')
        w('    // The "faultcode" child of the last fault: SOAP 1.2 faults carry none, so this is 0 under SOAP 1.2.')
        w('    int lastErrorCode() const;')
        w('    const KDSoapClientInterface *clientInterface() const;')
        w('    KDSoapClientInterface *clientInterface();')
        w('')
        for op in m.ops:
            lo = op[0].lower() + op[1:]
            w('    TNS__%sResponse %s(const TNS__%s &parameters);' % (op, lo, op))
            w('    void async%s(const TNS__%s &parameters);' % (op, op))
        w('')
        w('Q_SIGNALS:')
        w('    void soapError(const QString &method, const KDSoapMessage &fault);')
        for op in m.ops:
            lo = op[0].lower() + op[1:]
            w('    void %sDone(const TNS__%sResponse &parameters);' % (lo, op))
            w('    void %sError(const KDSoapMessage &fault);' % lo)
        w('')
        w('private Q_SLOTS:')
        for op in m.ops:
            w('    void _kd_slot%sFinished(KDSoapPendingCallWatcher *watcher);' % op)
        w('')
        w('private:')
        w('    KDSoapMessage call(const QString &op, const KDSoapValue &request);')
        w('    KDSoapPendingCallWatcher *asyncCall(const QString &op, const KDSoapValue &request);')
        w('    static KDSoapMessage checkedReply(const KDSoapMessage &reply);')
        w('    class PrivateDPtr;')
        w('    std::unique_ptr<PrivateDPtr> d_ptr;')
        w('};')
        w('')
        w('}')
        w('')
        for op in m.ops:
            w('Q_DECLARE_METATYPE(TNS__%sResponse)' % op)
        w('')
        w('#endif')
        self.write('%ssoap12.h' % self.base, '\n'.join(h) + '\n')

        c = []
        w = c.append
        w('// Generated from the service description; do not edit.')
        w('#include "%ssoap12.h"' % self.base)
        w('')
        w('#include "soap/soapproxysupport.h"')
        w('')
        w('#include <KDSoapClient/KDSoapPendingCall.h>')
        w('')
        w('using namespace %s;' % svc)
        w('')
        w('class %s::PrivateDPtr : public SoapProxySupport' % cls)
        w('{')
        w('public:')
        w('    PrivateDPtr() : SoapProxySupport(serviceNamespace(), builtInEndpoint()) {}')
        w('};')
        w('')
        w('%s::%s(QObject *parent) : QObject(parent), d_ptr(new PrivateDPtr)' % (cls, cls))
        w('{')
        w('    // Queued connections and signal spies need the response types by name.')
        w('    static const bool registered = [] {')
        for op in m.ops:
            w('        qRegisterMetaType<TNS__%sResponse>();' % op)
        w('        qRegisterMetaType<KDSoapMessage>();')
        w('        return true;')
        w('    }();')
        w('    Q_UNUSED(registered)')
        w('}')
        w('%s::~%s()' % (cls, cls))
        w('{')
        w('    // Pending calls go before the client interface that their replies belong to; their slots never run.')
        w('    qDeleteAll(findChildren<KDSoapPendingCallWatcher *>(QString(), Qt::FindDirectChildrenOnly));')
        w('    d_ptr.reset();')
        w('}')
        w('void %s::setEndPoint(const QString &endPoint) { d_ptr->setEndPoint(endPoint); }' % cls)
        w('void %s::ignoreSslErrors() { d_ptr->ignoreSslErrors(); }' % cls)
        w('void %s::setSoapVersion(KDSoapClientInterface::SoapVersion soapVersion) { d_ptr->setSoapVersion(soapVersion); }' % cls)
        w('void %s::setTimeout(int msecs) { d_ptr->setTimeout(msecs); }' % cls)
        w('int %s::timeout() const { return d_ptr->timeout(); }' % cls)
        w('QString %s::lastError() const { return d_ptr->lastError(); }' % cls)
        w('int %s::lastErrorCode() const { return d_ptr->lastErrorCode(); }' % cls)
        w('const KDSoapClientInterface *%s::clientInterface() const { return d_ptr->clientInterface(); }' % cls)
        w('KDSoapClientInterface *%s::clientInterface() { return d_ptr->clientInterface(); }' % cls)
        w('KDSoapMessage %s::call(const QString &op, const KDSoapValue &request) { return d_ptr->call(op, request); }' % cls)
        w('KDSoapPendingCallWatcher *%s::asyncCall(const QString &op, const KDSoapValue &request)' % cls)
        w('{')
        w('    return d_ptr->asyncCall(op, request, this);')
        w('}')
        w('KDSoapMessage %s::checkedReply(const KDSoapMessage &reply) { return SoapProxySupport::checkedReply(reply); }' % cls)
        w('')
        for op in m.ops:
            lo = op[0].lower() + op[1:]
            reads = self.op_info(op)
            w('TNS__%sResponse %s::%s(const TNS__%s &parameters)' % (op, cls, lo, op))
            w('{')
            w('    const KDSoapMessage reply = call(QStringLiteral("%s"), parameters.serialize(QStringLiteral("%s")));' % (op, op))
            w('    TNS__%sResponse response;' % op)
            if reads:
                w('    if (!reply.isFault())')
                w('        response.deserialize(reply);')
            w('    return response;')
            w('}')
            w('void %s::async%s(const TNS__%s &parameters)' % (cls, op, op))
            w('{')
            w('    KDSoapPendingCallWatcher *watcher = asyncCall(QStringLiteral("%s"), parameters.serialize(QStringLiteral("%s")));' % (op, op))
            w('    connect(watcher, &KDSoapPendingCallWatcher::finished, this, &%s::_kd_slot%sFinished);' % (cls, op))
            w('}')
            w('void %s::_kd_slot%sFinished(KDSoapPendingCallWatcher *watcher)' % (cls, op))
            w('{')
            w('    const KDSoapMessage reply = SoapProxySupport::asyncReply(watcher);')
            w('    if (reply.isFault()) {')
            w('        Q_EMIT %sError(reply);' % lo)
            w('        Q_EMIT soapError(QStringLiteral("%s"), reply);' % lo)
            w('    } else {')
            w('        TNS__%sResponse response;' % op)
            if reads:
                w('        response.deserialize(reply);')
            w('        Q_EMIT %sDone(response);' % lo)
            w('    }')
            w('    watcher->deleteLater();')
            w('}')
            w('')
        self.write('%ssoap12.cpp' % self.base, '\n'.join(c) + '\n')

    # ---------------------------------------------------------------- test support
    def fill(self):
        m = self.m
        h = ['// Generated from the service description; do not edit.',
             '#ifndef %sFILL_H' % self.base.upper(), '#define %sFILL_H' % self.base.upper(), '',
             '#include "%ssoap12.h"' % self.base, '', '#include <QRandomGenerator>', '#include <QStringList>',
             '#include <functional>', '',
             '// Test support: every class filled with random values, compared member by member, and the',
             '// list of every class and request with a function that fills and writes one.',
             'namespace SoapFill {',
             'struct Entry {',
             '    const char *name;',
             '    bool isRequest;',
             '    // Fills a value with random members (depth bounds the nesting), writes it under the element',
             '    // name, and gives back a function that reads a value and lists where it differs.',
             '    KDSoapValue (*run)(const char *name, QRandomGenerator &rng, std::function<QStringList(const KDSoapValue &)> *check);',
             '};',
             'const QList<Entry> &entries();',
             '',
             '// Every operation: a random request sent through the blocking method of the proxy, and the',
             '// response it returned, written again.',
             'struct Operation {',
             '    const char *name;',
             '    KDSoapValue (*call)(%s::%s &proxy, QRandomGenerator &rng);' % (m.service, m.binding),
             '};',
             'const QList<Operation> &operations();',
             '}', '', '#endif']
        self.write('%sfill.h' % self.base, '\n'.join(h) + '\n')
        c = []
        w = c.append
        w('// Generated from the service description; do not edit.')
        w('#include "%sfill.h"' % self.base)
        w('#include "soap/tests/soapfillsupport.h"')
        w('')
        w('#pragma push_macro("None")')
        w('#undef None')
        w('namespace {')
        for cname in m.order:
            w('[[maybe_unused]] void fill(%s &value, QRandomGenerator &rng, int depth);' % cname)
            w('[[maybe_unused]] void compare(const %s &a, const %s &b, const QString &path, QStringList &out);' % (cname, cname))
        for cname in m.enum_order:
            wire, values = m.enums[cname]
            nums = ', '.join(str(v) for v, _ in values) or ''
            w('void fill(%s &value, QRandomGenerator &rng, int)' % cname)
            w('{')
            if values:
                w('    static const int numbers[] = { %s };' % nums)
                w('    value.setType(%s::Type(numbers[rng.bounded(int(sizeof(numbers) / sizeof(numbers[0])))]));' % cname)
            else:
                w('    Q_UNUSED(value) Q_UNUSED(rng)')
            w('}')
            w('void compare(const %s &a, const %s &b, const QString &path, QStringList &out)' % (cname, cname))
            w('{')
            w('    if (int(a.type()) != int(b.type()))')
            w('        out << path;')
            w('}')
        for cname in m.simple:
            w('void fill(%s &value, QRandomGenerator &rng, int) { value = %s(SoapFillSupport::%s(rng)); }' % (
                cname, cname, 'guid' if 'Guid' in cname else 'dateTime'))
            w('void compare(const %s &a, const %s &b, const QString &path, QStringList &out)' % (cname, cname))
            w('{')
            w('    if (a.value() != b.value())')
            w('        out << path;')
            w('}')
        for cname in m.order:
            c_ = m.classes[cname]
            w('void fill(%s &value, QRandomGenerator &rng, int depth)' % cname)
            w('{')
            if c_.base:
                w('    fill(static_cast<%s &>(value), rng, depth);' % c_.base)
            w('    Q_UNUSED(rng) Q_UNUSED(depth) Q_UNUSED(value)')
            for mem in c_.members:
                if mem.kind == 'pointer':
                    if SELF_TYPED_SKIP and mem.cls == cname:
                        continue
                    w('    if (SoapFillSupport::present(rng)) {')
                    w('        %s v;' % mem.cls)
                    if mem.cls != cname:
                        w('        fill(v, rng, depth + 1);')
                    w('        value.%s(v);' % mem.setter)
                    w('    }')
                    continue
                cond = '' if not mem.optional else 'if (SoapFillSupport::present(rng)) '
                if mem.repeated:
                    w('    %s{' % cond)
                    w('        %s items;' % member_type(mem))
                    w('        const int n = depth > 3 ? 0 : int(rng.bounded(3));')
                    w('        for (int i = 0; i < n; ++i) {')
                    w('            %s item%s;' % (member_type_single(mem), '' if mem.kind != 'builtin' else '{}'))
                    w('            %s' % self.fill_expr(mem, 'item'))
                    w('            items.append(item);')
                    w('        }')
                    w('        value.%s(items);' % mem.setter)
                    w('    }')
                else:
                    w('    %s{' % cond)
                    w('        %s v%s;' % (member_type(mem), '' if mem.kind != 'builtin' else '{}'))
                    w('        %s' % self.fill_expr(mem, 'v'))
                    w('        value.%s(v);' % mem.setter)
                    w('    }')
            w('}')
            w('void compare(const %s &a, const %s &b, const QString &path, QStringList &out)' % (cname, cname))
            w('{')
            if c_.base:
                w('    compare(static_cast<const %s &>(a), static_cast<const %s &>(b), path, out);' % (c_.base, c_.base))
            w('    Q_UNUSED(a) Q_UNUSED(b) Q_UNUSED(path) Q_UNUSED(out)')
            for mem in c_.members:
                p = 'path + QStringLiteral("/%s")' % mem.name
                if mem.kind == 'pointer':
                    continue
                if mem.repeated:
                    w('    {')
                    w('        const auto la = a.%s(), lb = b.%s();' % (mem.getter, mem.getter))
                    w('        if (la.size() != lb.size())')
                    w('            out << %s + QStringLiteral("#size");' % p)
                    w('        else')
                    w('            for (int i = 0; i < la.size(); ++i)')
                    w('                %s' % self.compare_expr(mem, 'la.at(i)', 'lb.at(i)', p + ' + QString::number(i)'))
                    w('    }')
                else:
                    w('    %s' % self.compare_expr(mem, 'a.%s()' % mem.getter, 'b.%s()' % mem.getter, p))
            w('}')
        w('template <typename T>')
        w('KDSoapValue run(const char *name, QRandomGenerator &rng, std::function<QStringList(const KDSoapValue &)> *check)')
        w('{')
        w('    T value;')
        w('    fill(value, rng, 0);')
        w('    if (check) {')
        w('        *check = [value](const KDSoapValue &v) {')
        w('            T read;')
        w('            read.deserialize(v);')
        w('            QStringList out;')
        w('            compare(value, read, QString(), out);')
        w('            return out;')
        w('        };')
        w('    }')
        w('    return value.serialize(QString::fromLatin1(name));')
        w('}')
        w('}')
        w('')
        w('const QList<SoapFill::Entry> &SoapFill::entries()')
        w('{')
        w('    static const QList<Entry> all = {')
        requests = {'TNS__' + op for op in m.ops}
        for cname in m.order:
            w('        { "%s", %s, run<%s> },' % (cname[5:], 'true' if cname in requests else 'false', cname))
        w('    };')
        w('    return all;')
        w('}')
        w('')
        w('const QList<SoapFill::Operation> &SoapFill::operations()')
        w('{')
        w('    static const QList<Operation> all = {')
        for op in m.ops:
            lo = op[0].lower() + op[1:]
            w('        { "%s", [](%s::%s &proxy, QRandomGenerator &rng) {' % (op, m.service, m.binding))
            w('              TNS__%s request;' % op)
            w('              fill(request, rng, 0);')
            w('              return proxy.%s(request).serialize(QStringLiteral("%sResponse"));' % (lo, op))
            w('          } },')
        w('    };')
        w('    return all;')
        w('}')
        w('#pragma pop_macro("None")')
        self.write('%sfill.cpp' % self.base, '\n'.join(c) + '\n')

    def fill_expr(self, mem, var):
        if mem.kind == 'builtin':
            return '%s = SoapFillSupport::%s(rng);' % (var, {
                'string': 'text', 'int': 'int32', 'unsignedInt': 'uint32', 'long': 'int64',
                'boolean': 'boolean', 'decimal': 'decimal', 'base64Binary': 'bytes'}[mem.xsd])
        return 'fill(%s, rng, depth + 1);' % var

    def compare_expr(self, mem, a, b, p):
        if mem.kind == 'builtin':
            return 'if (!(%s == %s)) out << %s;' % (a, b, p)
        return 'compare(%s, %s, %s, out);' % (a, b, p)


def member_type_single(m):
    if m.kind == 'builtin':
        return BUILTIN[m.xsd][0]
    return m.cls


def schemas(wsdl, outdir, base):
    """The schemas of the description as stand-alone XSD files (for validating written messages)."""
    text = open(wsdl, encoding='utf-8').read()
    decls = ' '.join('xmlns:%s="%s"' % d for d in re.findall(r'xmlns:(\w+)="([^"]+)"', text))
    blocks = re.findall(r'<s:schema\b(.*?)>(.*?)</s:schema>', text, re.S)
    files = {}
    for i, (attrs, body) in enumerate(blocks):
        ns = re.search(r'targetNamespace="([^"]+)"', attrs).group(1)
        files[ns] = '%s_schema%d.xsd' % (base, i)
    for i, (attrs, body) in enumerate(blocks):
        for ns, name in files.items():
            body = body.replace('<s:import namespace="%s"/>' % ns,
                                '<s:import namespace="%s" schemaLocation="%s"/>' % (ns, name))
        out = '<?xml version="1.0" encoding="utf-8"?>\n<s:schema %s%s>%s</s:schema>\n' % (decls, attrs, body)
        with open(os.path.join(outdir, '%s_schema%d.xsd' % (base, i)), 'w', encoding='utf-8') as f:
            f.write(out)


def main():
    wsdl, outdir, parts = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(outdir, exist_ok=True)
    model = Model(wsdl)
    for other in sys.argv[4:]:
        taken = set(model.classes) & set(Model(other).classes)
        if taken:
            raise SystemExit('%s and %s both define %s' % (wsdl, other, ', '.join(sorted(taken))))
    em = Emitter(model, outdir, parts)
    em.write('%stypes.h' % em.base, em.header())
    em.implementation()
    em.proxy()
    em.fill()
    schemas(wsdl, outdir, em.base)


if __name__ == '__main__':
    main()
