#!/usr/bin/env node
// Writes tests/html/html_fixtures.inc: for each input below, the whole-document
// serialization, the div unwrapping and the link rewriting that our HTML module must
// produce. The trees come from parse5 (a conformant HTML parser, scripting enabled);
// they are written back by the serializer rules our module implements.
//
// Run at development time only (the tests do not need node):
//   npm install --prefix /tmp/parse5 parse5
//   node tools/gen_html_fixtures.js /tmp/parse5/node_modules/parse5 > tests/html/html_fixtures.inc

'use strict';
const path = require('node:path');
const fs = require('node:fs');

const parse5Dir = path.resolve(process.argv[2] || '/tmp/parse5/node_modules/parse5');

const HTML_NS = 'http://www.w3.org/1999/xhtml';

// Base in scope used for every link rewriting below.
const BASE = 'http://example.com/blog/feed';

// ---------------------------------------------------------------------------------------
// Inputs: a name and the text (a string, or a Buffer for bytes that are not UTF-8).

const cases = [
    // text and character references
    ['plain', 'Hello world'],
    ['empty', ''],
    ['escapes', 'a & b < c > d " e \' f'],
    ['references', 'AT&amp;T &copy 2024 &notit; &#128; &#x110000; &AMP &ampx &lt;b&gt;'],
    ['cr', 'one\rtwo\r\nthree&#13;four'],
    ['nul', 'a\u0000b<p>c\u0000d</p><svg>e\u0000f</svg>'],
    ['bom', '\uFEFFbom first'],
    ['controls', 'a\u0001b\u007fc\u0085d\ufdd0e\uffff\u{1fffe}f\u000bg<p title="\u0002">\u009f</p><!--\u0003--><script>\u0004</script><x\u0005y z\u0006=1>'],
    ['controls and private use', 'a\u{f0000}b\u0001c\u{f0001}\u0002'],
    ['bad utf8', Buffer.from([0x61, 0xE9, 0x62, 0xF0, 0x9F, 0x98, 0x63, 0xED, 0xA0, 0x80, 0x64, 0xC0, 0xAF])],
    // elements
    ['bold', 'Hello <b>bold</b> &amp; more'],
    ['one div', '<div>x &amp; y</div>'],
    ['one div with attrs', '<div class="c" id=x>in <em>side</em></div>'],
    ['two divs', '<div>a</div><div>b</div>'],
    ['div and text', 'before<div>a</div>after'],
    ['div and comment', '<!-- c --><div>a</div><!-- d -->'],
    ['div then span', '<div>a</div><span>b</span>'],
    ['nested divs', '<div><div>inner</div></div>'],
    ['xhtml div', '<div xmlns="http://www.w3.org/1999/xhtml">AT&amp;T <em>x</em></div>'],
    ['p', '<p>para'],
    ['attributes', '<a href="x" title=\'q"uote\' data-x=a&amp;b CLASS=Up disabled>link</a>'],
    ['duplicate attributes', '<a href=one HREF=two href=three>x</a>'],
    ['attribute escapes', '<span title="a&lt;b&gt;c &quot; \'&#13;">x</span>'],
    ['unknown element', '<My-Element Foo=bar>custom</My-Element><Blink>b</Blink>'],
    ['void elements', 'a<br>b<br/>c<hr><img src=i.png alt=""><input value=v><wbr>'],
    ['void end tag', 'x</br>y</p>z'],
    ['image', '<image src=a.png>'],
    ['misnested', '<b><i>bi</b>i</i>'],
    ['adoption agency', '<a href=1>one<p>two</a>three</p>'],
    ['formatting reconstruct', '<p><b>x</p>y<p>z'],
    ['lists', '<ul><li>one<li>two</ul><dl><dt>t<dd>d</dl>'],
    ['table', '<table><tr><td>a<td>b</table>'],
    ['foster parenting', '<table>x<tr><td>y</td></tr>z</table>'],
    ['table caption', '<table><caption>c</caption><col><tr><th>h</table>'],
    ['select', '<select><option>a<option selected>b</select>'],
    ['form', '<form action="post.cgi"><input name=q></form>'],
    ['text ending a form', '<form>x &amp; y</form>after<div><form> </form></div><form><b>b</b>c</FORM >d'],
    ['headings', '<h1>a<h2>b</h2></h1>'],
    ['button', '<button><p>x</button>y'],
    // pre, listing and textarea and their leading line feed
    ['pre', '<pre>\n\nline</pre>'],
    ['pre one newline', '<pre>\nline</pre>'],
    ['pre no newline', '<pre>line\n</pre>'],
    ['pre element first', '<pre><b>\nx</b></pre>'],
    ['listing', '<listing>\n\nx</listing>'],
    ['textarea', '<textarea>\n\n<b>not bold</b> &amp;</textarea>'],
    // raw text
    ['script', '<script>if (a < b && c > d) { x = "</p>"; }</script>'],
    ['style', '<style>a > b { content: "&amp;" }</style>'],
    ['xmp', '<xmp><b>x</b> & y</xmp>'],
    ['iframe', '<iframe><b>x</b>&amp;</iframe>'],
    ['noembed', '<noembed><b>x</b> &amp;</noembed>'],
    ['noframes', '<noframes><b>x</b></noframes>'],
    ['plaintext', '<plaintext><b>x</b></plaintext>&amp;'],
    ['title', '<title>T &amp; <b>t</b></title>rest'],
    ['script end variants', '<script>a</SCRIPT >b</script>'],
    // the scripting flag: noscript holds raw text
    ['noscript in body', '<div><noscript><b>x</b> &amp; <p>y</p></noscript></div>'],
    ['noscript first', '<noscript><b>x</b></noscript>after'],
    ['noscript in head', '<head><noscript><link rel=x><b>x</b></noscript></head><p>body'],
    ['noscript after head', '</head><noscript>x<i>y</i></noscript>'],
    ['noscript unclosed', 'a<noscript><b>b'],
    ['noscript end variants', '<p><noscript a=1>one</NOSCRIPT x=y>two<noscript>3</noscript\t>4<noscript>5</noscript/>6'],
    ['noscript fake end', '<p><noscript></noscripts></noscript>x'],
    ['noscript holding noembed end', '<p><noscript></noembed>x</noscript>y<noscript></noframes>z</noscript>'],
    ['noscript with formatting', '<p><b>x</p><noscript>y</noscript>z'],
    ['noscript in table', '<table><tr><noscript><b>x</b></noscript><td>c</table>'],
    ['noscript in select', '<select><noscript>x</noscript><option>o</select>'],
    ['noscript in template', '<template><noscript><b>x</b></noscript><td>t</template>'],
    ['noscript in svg', '<svg><noscript><b>x</b></noscript></svg>'],
    ['noscript in textarea', '<textarea><noscript>x</noscript></textarea>'],
    ['noscript in comment', '<!-- <noscript> --><p>x<noscript>&amp;</noscript>'],
    ['noscript cr', '<noscript>a\r\nb\rc</noscript>'],
    ['noscript before frameset', '<center><noscript><frameset></noscript>x'],
    ['noscript and frameset', '<noscript>a</noscript><frameset><noscript>b</noscript></frameset>'],
    ['many noscripts', '<noscript>1</noscript><div><noscript>2<noscript>3</noscript></div><noscript></noscript>'],
    // comments
    ['comment', 'a<!-- plain -->b'],
    ['comment escapes', '<!--a&b--><!-->--><!--->--><!--x>y-->'],
    ['comment bang', '<!--a!>b-->c<!--a-!>-->'],
    ['bogus comment', '<?php echo 1 ?>x<!x y>z</ 3>'],
    ['comment unclosed', 'x<!-- never closed'],
    // document type
    ['doctype', '<!DOCTYPE html><p>x'],
    ['doctype public', '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"><p>x'],
    ['doctype public only', '<!doctype HTML public "-//W3C//DTD HTML 4.01//EN">x'],
    ['doctype system', '<!DOCTYPE html SYSTEM \'about:legacy-compat\'>x'],
    ['doctype quotes', '<!DOCTYPE x PUBLIC \'a"b\' "c\'d">y'],
    ['doctype empty ids', '<!DOCTYPE html PUBLIC "" \'\'>x'],
    ['doctype empty system', '<!DOCTYPE html SYSTEM "">x'],
    ['doctype no name', '<!DOCTYPE>x'],
    ['doctype bogus', '<!DOCTYPE html foo "bar">x'],
    ['doctype after comment', '<!-- c --> <!DOCTYPE html PUBLIC "">x'],
    ['doctype late', '<p>x<!DOCTYPE html>y'],
    ['doctype name escape', '<!DOCTYPE a&amp;b<c>x'],
    // head content ahead of the body
    ['head elements', '<title>T</title><meta charset=utf-8><link rel=stylesheet href=s.css><style>p{}</style><script src=a.js></script>body'],
    ['explicit html', '<html lang=en><head></head><body class=b>x</body></html>'],
    ['after body', '<body>x</body>y<!--z--></html><!--w-->'],
    ['frameset', '<frameset><frame src=a.html></frameset>'],
    ['template', '<template><td>cell</td></template>x'],
    // foreign content
    ['svg', '<svg viewbox="0 0 1 1"><foreignobject><p>x</p></foreignobject><clippath/><a xlink:href="#a" xml:lang=en xmlns:xlink="http://www.w3.org/1999/xlink">t</a></svg>'],
    ['svg self-closing', '<svg><path d="M0"/><g><circle/></g></svg>after'],
    ['svg cdata', '<svg><![CDATA[a<b&c]]></svg>'],
    ['svg breakout', '<svg><g><p>out</p></g></svg>'],
    ['svg raw names', '<svg><style>a<b</style><script>x&amp;y</script><textarea>\nt</textarea></svg>'],
    ['math', '<math definitionurl=x><mi>x</mi><annotation-xml encoding="text/html"><b>b</b></annotation-xml></math>'],
    ['html in svg attr', '<svg><desc><div xlink:href=x>d</div></desc></svg>'],
    // link rewriting
    ['links', '<a href="post/1">one</a> <img src="/i.png" usemap="#m"> <q cite=../c>q</q>'],
    ['links absolute', '<a href="https://other.example/x">x</a><a href="">empty</a><a href="#top">t</a>'],
    ['links unreadable', '<a href="%zz">bad</a><a href="a\u0001b">ctl</a><a href=" http://x">sp</a>'],
    ['links first only', '<object data=d.swf codebase=cb/ classid=x></object><video poster=p.png src=v.mp4></video>'],
    ['links all names', '<form action=a><body background=b><blockquote cite=c><applet codebase=d><object data=e><link href=f><video poster=g><head profile=h><meta scheme=i><img src=j><x uri=k><img usemap=l>'],
    ['links svg xlink', '<svg><a xlink:href="rel"><image href="img.png"/></a></svg>'],
    ['links in head', '<link href=style.css><a href=x>y</a>'],
    ['links apostrophe', 'Fish &amp; Chips, it\'s <a href=menu>here</a>'],
    ['links control', '<a href="a\u007fb">del</a><a href="c\u0085d">c1</a>'],
    ['links non-ascii', '<a href="caf\u00e9 menu?q=\u00e9">c</a>'],
];

// ---------------------------------------------------------------------------------------
// RFC 3986 references, as the module reads and resolves them (characters kept as written).

function parseRef(text) {
    if (/[\u0000-\u001f\u007f]/.test(text)) return null;
    if (/%(?![0-9A-Fa-f]{2})/.test(text)) return null;
    const m = /^(([^:/?#]+):)?(\/\/([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?$/s.exec(text);
    const r = {
        scheme: m[1] !== undefined ? m[2] : null,
        authority: m[3] !== undefined ? m[4] : null,
        path: m[5],
        query: m[6] !== undefined ? m[7] : null,
        fragment: m[8] !== undefined ? m[9] : null,
    };
    if (r.scheme !== null && !/^[A-Za-z][A-Za-z0-9+.-]*$/.test(r.scheme)) return null;
    if (r.scheme === null && r.authority === null && r.path.split('/')[0].includes(':')) return null;
    if (r.authority !== null && !readableAuthority(r.authority)) return null;
    return r;
}

function readableAuthority(a) {
    const at = a.lastIndexOf('@');
    if (at >= 0) a = a.slice(at + 1);
    let rest = '';
    if (a.startsWith('[')) {
        const close = a.indexOf(']');
        if (close <= 1) return false;
        if (!/^[A-Za-z0-9\-._~!$&'()*+,;=:%]+$/.test(a.slice(1, close))) return false;
        rest = a.slice(close + 1);
        if (rest && rest[0] !== ':') return false;
    } else {
        const colon = a.indexOf(':');
        const host = colon >= 0 ? a.slice(0, colon) : a;
        rest = colon >= 0 ? a.slice(colon) : '';
        if (/[[\]]/.test(host)) return false;
    }
    return rest === '' || /^:[0-9]*$/.test(rest);
}

function removeDotSegments(input) {
    let out = '';
    while (input.length) {
        if (input.startsWith('../')) input = input.slice(3);
        else if (input.startsWith('./')) input = input.slice(2);
        else if (input.startsWith('/./')) input = input.slice(2);
        else if (input === '/.') input = '/';
        else if (input.startsWith('/../') || input === '/..') {
            input = input === '/..' ? '/' : input.slice(3);
            const cut = out.lastIndexOf('/');
            out = cut < 0 ? '' : out.slice(0, cut);
        } else if (input === '.' || input === '..') input = '';
        else {
            let end = input.indexOf('/', 1);
            if (end < 0) end = input.length;
            out += input.slice(0, end);
            input = input.slice(end);
        }
    }
    return out;
}

function resolveInScope(baseText, refText) {
    const b = parseRef(baseText), r = parseRef(refText);
    if (!b || !r) return null;
    if (refText !== '' && b.path !== '' && !b.path.endsWith('/')) b.path += '/';
    const t = {};
    if (r.scheme !== null) {
        Object.assign(t, r, { path: removeDotSegments(r.path) });
    } else {
        if (r.authority !== null) {
            Object.assign(t, { authority: r.authority, path: removeDotSegments(r.path), query: r.query });
        } else {
            if (r.path === '') {
                t.path = b.path;
                t.query = r.query !== null ? r.query : b.query;
            } else {
                if (r.path.startsWith('/')) t.path = removeDotSegments(r.path);
                else {
                    let merged;
                    if (b.authority !== null && b.path === '') merged = '/' + r.path;
                    else merged = b.path.slice(0, b.path.lastIndexOf('/') + 1) + r.path;
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    t.fragment = r.fragment;
    let s = '';
    if (t.scheme !== null) s += t.scheme + ':';
    if (t.authority !== null) s += '//' + t.authority;
    s += t.path;
    if (t.query !== null) s += '?' + t.query;
    if (t.fragment !== null) s += '#' + t.fragment;
    return s;
}

// ---------------------------------------------------------------------------------------
// The serializer rules.

const RAW_TEXT = new Set(['iframe', 'noembed', 'noframes', 'noscript', 'plaintext', 'script', 'style', 'xmp']);
const VOID = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link', 'meta',
    'param', 'source', 'track', 'wbr']);
const URL_ATTRIBUTES = new Set(['action', 'background', 'cite', 'codebase', 'data', 'href', 'poster', 'profile',
    'scheme', 'src', 'uri', 'usemap']);

function escapeText(s) {
    return s.replace(/[&'<>"\r]/g, (c) => ({ '&': '&amp;', "'": '&#39;', '<': '&lt;', '>': '&gt;', '"': '&#34;', '\r': '&#13;' })[c]);
}

function escapeComment(s) {
    let out = '';
    for (let i = 0; i < s.length; ++i) {
        const c = s[i];
        if (c === '&') out += '&amp;';
        else if (c === '>' && (i === 0 || s[i - 1] === '!' || s[i - 1] === '-')) out += '&gt;';
        else out += c;
    }
    return out;
}

function quoteId(id) {
    return id.includes('"') ? `'${id}'` : `"${id}"`;
}

function isHtmlElement(n, names) {
    return n && n.tagName !== undefined && n.namespaceURI === HTML_NS && names.has(n.tagName);
}

function childrenOf(n) {
    return n.tagName === 'template' && n.content ? n.content.childNodes : n.childNodes || [];
}

// Iterative, like the module's own walk.
function serializeChildren(root, base) {
    let out = '';
    const stack = [{ node: root, next: 0 }];
    while (stack.length) {
        const top = stack[stack.length - 1];
        const kids = childrenOf(top.node);
        if (top.next === kids.length) {
            stack.pop();
            if (top.node !== root) out += `</${top.node.tagName}>`;
            continue;
        }
        const n = kids[top.next++];
        if (n.nodeName === '#text') {
            out += isHtmlElement(top.node, RAW_TEXT) ? n.value : escapeText(n.value);
        } else if (n.nodeName === '#comment') {
            out += `<!--${escapeComment(n.data)}-->`;
        } else if (n.nodeName === '#documentType') {
            out += `<!DOCTYPE ${escapeText(n.name)}`;
            const f = n.presence;
            if (f.publicId) {
                out += ' PUBLIC ' + quoteId(n.publicId);
                if (f.systemId) out += ' ' + quoteId(n.systemId);
            } else if (f.systemId) {
                out += ' SYSTEM ' + quoteId(n.systemId);
            }
            out += '>';
        } else {
            out += `<${n.tagName}`;
            let resolved = base === null;
            for (const a of n.attrs) {
                out += ' ';
                if (a.prefix) out += a.prefix + ':';
                out += a.name + '="';
                let value = a.value;
                if (!resolved && URL_ATTRIBUTES.has(a.name)) {
                    resolved = true;
                    const abs = resolveInScope(base, value);
                    if (abs !== null) value = abs;
                }
                out += escapeText(value) + '"';
            }
            if (isHtmlElement(n, VOID)) {
                out += '/>';
                continue;
            }
            out += '>';
            const first = childrenOf(n)[0];
            if (isHtmlElement(n, new Set(['pre', 'listing', 'textarea'])) && first && first.nodeName === '#text' &&
                first.value.startsWith('\n'))
                out += '\n';
            stack.push({ node: n, next: 0 });
        }
    }
    return out;
}

let PresenceParser = null;

function parseDocument(text) {
    return PresenceParser.parse(text, { scriptingEnabled: true });
}

function divUnwrap(text) {
    const doc = parseDocument(text);
    const html = doc.childNodes.find((c) => c.tagName === 'html');
    const body = html && html.childNodes.find((c) => c.tagName === 'body');
    if (!body) return null;
    const elements = body.childNodes.filter((c) => c.tagName !== undefined);
    if (elements.length !== 1 || !isHtmlElement(elements[0], new Set(['div']))) return null;
    return serializeChildren(elements[0], null);
}

function rewriteLinks(text) {
    let s = serializeChildren(parseDocument(text), BASE);
    if (s.startsWith('<html><head></head><body>')) s = s.slice('<html><head></head><body>'.length);
    if (s.endsWith('</body></html>')) s = s.slice(0, -'</body></html>'.length);
    return s;
}

// ---------------------------------------------------------------------------------------
// Output: C++ string literals, bytes outside printable ASCII as octal escapes.

function literal(bytes) {
    let s = '"';
    for (const b of bytes) {
        if (b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c && b !== 0x3f) s += String.fromCharCode(b);
        else s += '\\' + b.toString(8).padStart(3, '0');
    }
    return `{${s}", ${bytes.length}}`;
}

async function load(dir) {
    const { Parser } = await import(path.join(dir, 'dist/index.js'));
    // parse5's tree gives an absent identifier as an empty one; keep whether each was written.
    PresenceParser = class extends Parser {
        _setDocumentType(token) {
            super._setDocumentType(token);
            const dt = this.document.childNodes.find((c) => c.nodeName === '#documentType');
            if (dt) dt.presence = { publicId: token.publicId !== null, systemId: token.systemId !== null };
        }
    };
    return JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8')).version;
}

const serializeDocument = (text) => serializeChildren(parseDocument(text), null);

async function main() {
    const parse5Version = await load(parse5Dir);

    const utf8 = (s) => Buffer.from(s, 'utf8');

    const lines = [];
    lines.push(`// Generated by tools/gen_html_fixtures.js from parse5 ${parse5Version} (scripting enabled).`);
    lines.push('// Do not edit; run the generator again. Each row: name, input, whole-document');
    lines.push('// serialization, div unwrapping, link rewriting against kFixtureBase.');
    lines.push(`inline constexpr std::string_view kFixtureBase = "${BASE}";`);
    lines.push('inline constexpr HtmlFixture kHtmlFixtures[] = {');
    for (const [name, input] of cases) {
        const bytes = Buffer.isBuffer(input) ? input : utf8(input);
        const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
        const whole = serializeDocument(text);
        const unwrapped = divUnwrap(text);
        const rewritten = rewriteLinks(text);
        lines.push(`    {${literal(utf8(name))},`);
        lines.push(`     ${literal(bytes)},`);
        lines.push(`     ${literal(utf8(whole))},`);
        lines.push(`     ${unwrapped === null ? literal(bytes) : literal(utf8(unwrapped))},`);
        lines.push(`     ${literal(utf8(rewritten))}},`);
    }
    lines.push('};');
    process.stdout.write(lines.join('\n') + '\n');
}

// Also usable as a module, for comparing other inputs against the module by hand.
if (require.main === module) main();
module.exports = { load, serializeDocument, divUnwrap, rewriteLinks };
