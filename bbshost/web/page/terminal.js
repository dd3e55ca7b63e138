// terminal.js - the browser terminal: xterm.js on the page, attached to the
// host's WebSocket at /ws of the page's own origin.
//
// What goes to the host: what is typed, as text messages (the attach
// add-on), and the terminal's size whenever it changes, as a binary message
// 01 CC CC RR RR (columns and rows, 16-bit big-endian). What comes back is
// the screen, as binary messages. The host echoes; the terminal answers the
// host's cursor position query itself.
(function () {
  'use strict';
  var status = document.getElementById('status');
  function show(state, text) {
    document.body.dataset.state = state;
    status.textContent = text;
  }
  if (typeof Terminal === 'undefined' || typeof AttachAddon === 'undefined' || typeof FitAddon === 'undefined') {
    show('closed', 'The terminal\'s scripts are not in this build of the host (scripts/deps installs them).');
    return;
  }
  var term = new Terminal({ cursorBlink: true, scrollback: 1000, fontFamily: 'monospace', fontSize: 15 });
  var fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById('terminal'));
  fit.fit();
  // For whoever drives the page (the browser test reads the screen here).
  window.bbshostTerminal = term;

  var scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  var socket = new WebSocket(scheme + '//' + location.host + '/ws');
  socket.binaryType = 'arraybuffer';

  function sendSize() {
    if (socket.readyState !== WebSocket.OPEN) return;
    var c = term.cols, r = term.rows;
    socket.send(new Uint8Array([1, c >> 8, c & 255, r >> 8, r & 255]));
  }
  socket.addEventListener('open', function () {
    term.loadAddon(new AttachAddon.AttachAddon(socket));
    sendSize();
    term.focus();
    show('open', 'Connected to ' + location.host + (scheme === 'wss:' ? ' (encrypted)' : ''));
  });
  socket.addEventListener('close', function () {
    show('closed', 'The connection is closed. Reload the page to call again.');
  });
  term.onResize(sendSize);
  window.addEventListener('resize', function () { fit.fit(); });
})();
