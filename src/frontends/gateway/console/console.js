// The register console: talks to the gateway's /v1 API with the operator's
// token in the Authorization header. Everything that comes from a register or
// a job goes into the page as text (textContent), never as markup.
"use strict";

(function () {
  const TokenKey = "vartoki.token";
  const RegisterPollMs = 2000;
  const HistoryPollMs = 5000;
  const IconSize = 16;
  const MaxCells = 65;
  const MaxLines = 9;
  // No new record for this long: the job is not progressing.
  const StallMs = 5000;
  // Result items by name.
  const ItemNames = {
    WIP: ["rekordy wczytane z pliku", "records read from the file"],
    WYS: ["rekordy wysłane do kasy", "records sent to the register"],
  };

  // ---- Sign-in ------------------------------------------------------------

  // A token in the fragment (/#token=...) signs in a kiosk screen; the
  // fragment is removed at once so it stays neither in the address bar nor in
  // the history.
  function TakeTokenFromFragment() {
    const hash = window.location.hash;
    if (!hash.startsWith("#")) return;
    const fields = new URLSearchParams(hash.slice(1));
    const token = fields.get("token");
    if (token === null) return;
    if (token.trim() !== "") sessionStorage.setItem(TokenKey, token.trim());
    history.replaceState(null, "", window.location.pathname + window.location.search);
  }

  function Token() {
    return sessionStorage.getItem(TokenKey) || "";
  }

  class TUnauthorized extends Error {}
  // The request never reached the gateway: nothing was sent.
  class TNoConnection extends Error {}

  // One request of the API; JSON in and out. Throws TUnauthorized on 401 and
  // an Error with the gateway's reason on any other failure.
  async function Api(method, path, body) {
    const headers = { Authorization: "Bearer " + Token() };
    const init = { method, headers, cache: "no-store", credentials: "omit" };
    if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let answer;
    try {
      answer = await fetch(path, init);
    } catch (e) {
      throw new TNoConnection("Brak połączenia z bramką · no connection to the gateway");
    }
    const text = await answer.text();
    let data = null;
    if (text !== "") {
      try {
        data = JSON.parse(text);
      } catch (e) {
        data = null;
      }
    }
    const reason = data && (data.detail || data.error || data.message || data.reason);
    if (answer.status === 401) throw new TUnauthorized(reason ? String(reason) : "401");
    if (!answer.ok) {
      throw new Error("HTTP " + answer.status + (reason ? ": " + reason : ""));
    }
    return data;
  }

  // ---- Small helpers ------------------------------------------------------

  const $ = (id) => document.getElementById(id);

  // An element with text and attributes; children are elements or strings.
  function El(tag, attrs, ...children) {
    const e = document.createElement(tag);
    if (attrs) {
      for (const [k, v] of Object.entries(attrs)) {
        if (v === undefined || v === null || v === false) continue;
        if (k === "text") e.textContent = v;
        else if (k === "className") e.className = v;
        else e.setAttribute(k, v === true ? "" : String(v));
      }
    }
    for (const c of children) e.append(c);
    return e;
  }

  // Polish text with its English beside it.
  function Both(pl, en) {
    const s = El("span", null, pl + " ");
    s.append(El("span", { lang: "en", text: "· " + en }));
    return s;
  }

  function Hex4(code) {
    return (Number(code) & 0xffff).toString(16).toUpperCase().padStart(4, "0");
  }

  function Duration(seconds) {
    if (!isFinite(seconds) || seconds < 0) return "–";
    seconds = Math.round(seconds);
    const h = Math.floor(seconds / 3600);
    const m = Math.floor((seconds % 3600) / 60);
    const s = seconds % 60;
    const mm = String(m).padStart(h ? 2 : 1, "0");
    return (h ? h + ":" : "") + mm + ":" + String(s).padStart(2, "0");
  }

  function TimeOf(value) {
    if (value === undefined || value === null || value === "") return null;
    const t = typeof value === "number" ? new Date(value < 1e12 ? value * 1000 : value) : new Date(value);
    return isNaN(t.getTime()) ? null : t;
  }

  function LocalTime(value) {
    const t = TimeOf(value);
    if (!t) return "–";
    const p = (n) => String(n).padStart(2, "0");
    return t.getFullYear() + "-" + p(t.getMonth() + 1) + "-" + p(t.getDate()) + " " + p(t.getHours()) + ":" +
      p(t.getMinutes()) + ":" + p(t.getSeconds());
  }

  // Job fields under the names the gateway gives them.
  function JobState(job) {
    return String(job.state || "");
  }
  function JobFinished(job) {
    return ["done", "finished", "ended", "failed", "stopped", "not_run", "notrun", "cancelled"].includes(JobState(job)) ||
      (job.code !== undefined && job.code !== null && JobState(job) !== "running" && JobState(job) !== "queued");
  }
  function JobCode(job) {
    if (job.code !== undefined && job.code !== null) return Number(job.code);
    if (job.hex) return parseInt(job.hex, 16);
    return null;
  }
  function JobRegister(job) {
    return job.register || job.register_id || "";
  }
  // The job's files as [{name, url}], from a list or a map.
  function JobFiles(job) {
    const files = job.files;
    if (!files) return [];
    if (Array.isArray(files))
      return files.map((f) => (typeof f === "string" ? { name: f, url: null } : { name: f.name, url: f.url || null }));
    return Object.entries(files).map(([name, v]) => ({
      name,
      url: typeof v === "string" ? v : (v && v.url) || null,
    }));
  }
  function FileUrl(job, file) {
    return file.url || "/v1/jobs/" + encodeURIComponent(job.id) + "/files/" + encodeURIComponent(file.name);
  }
  function JobStarted(job) {
    return TimeOf(job.started || job.started_at || job.started_ms || job.start_time);
  }
  function JobEnded(job) {
    return TimeOf(job.ended || job.ended_at || job.ended_ms || job.finished_at || job.end_time);
  }
  function JobCreated(job) {
    return TimeOf(job.created || job.created_at || job.created_ms || job.queued_at) || JobStarted(job);
  }
  // The operation letter of /X in the job's parameter text.
  function JobOperation(job) {
    const m = /\/X(.)/.exec(String(job.params || ""));
    return m ? m[1] : "";
  }

  const StateNames = {
    idle: ["wolna", "idle"],
    running: ["w toku", "running"],
    queued: ["w kolejce", "queued"],
    done: ["zakończone", "finished"],
    finished: ["zakończone", "finished"],
    ended: ["zakończone", "finished"],
    failed: ["błąd", "failed"],
    stopped: ["przerwane", "stopped"],
    not_run: ["nie uruchomione", "not run"],
    notrun: ["nie uruchomione", "not run"],
    cancelled: ["anulowane", "cancelled"],
  };
  function StateText(state) {
    const n = StateNames[state];
    return n ? n[0] + " · " + n[1] : String(state || "–");
  }

  // ---- Operations and their fields ----------------------------------------

  // The gateway's catalogue (GET /v1/operations) in the form's terms: kind
  // text, check (the letter alone when ticked) or select; advanced fields are
  // those every operation shares. The line's fields come from the registers file.
  let Operations = [];
  let NamedTables = [];

  const KindPatterns = {
    hex: /^[0-9A-Fa-f]+$/,
    decimal: /^[0-9]*$/,
    range: /^[-,0-9A-Fa-f]*$/,
    file: /^[^\/\\:]+$/,
  };

  function ConsoleField(f, op, advanced) {
    const field = {
      name: f.name, letter: f.letter, pl: f.label.pl, en: f.label.en, help: f.help, required: !!f.required,
      def: f.example || "", advanced, pattern: KindPatterns[f.kind] || null, kind: "text", maxLength: f.max_length || 0,
    };
    if (f.kind === "switch") field.kind = "check";
    else if (f.kind === "choice") {
      field.kind = "select";
      field.options = (f.required ? [] : [["", "domyślny · default" + (f.default ? " (" + f.default + ")" : "")]]).concat(
        f.choices.map((c) => [c.value, c.value === c.label.pl ? c.value : c.value + " – " + c.label.pl + " · " + c.label.en]));
      field.def = f.required ? f.choices[0].value : "";
    }
    if (f.kind === "file") field.bare = true;
    if (f.kind === "file" && f.name === "file" && op.data === "send") {
      field.upload = true;
      field.def = "";
    }
    if (f.name === "table" && f.kind === "hex") field.tables = true;
    return field;
  }

  function TakeCatalogue(catalogue) {
    NamedTables = catalogue.tables || [];
    const common = (catalogue.common_fields || []).filter((f) => !f.line);
    Operations = (catalogue.operations || []).map((op) => ({
      id: op.name, x: op.x, pl: op.label.pl, en: op.label.en, help: [op.help.pl, op.help.en],
      read: op.data === "read", send: op.data === "send",
      fields: op.fields.map((f) => ConsoleField(f, op, false)).concat(common.map((f) => ConsoleField(f, op, true))),
    }));
  }

  // The operation of a job: the gateway names it; older records by /X and /T.
  function OperationOf(job) {
    if (job.operation) return Operations.find((o) => o.id === job.operation) || null;
    const x = JobOperation(job);
    const t = /\/T([0-9A-Fa-f]+)/.exec(String(job.params || ""));
    const file = t ? t[1].toUpperCase() : "";
    let id = "";
    if (x === "U") id = file >= "C0" ? "ram-read" : file === "92" || file === "76" ? "mixed-read" : "table-read";
    else if (x === "D") id = file >= "C0" ? "ram-send" : file === "92" ? "mixed-send" : "table-send";
    else {
      const op = Operations.find((o) => o.x === x);
      return op || null;
    }
    return Operations.find((o) => o.id === id) || null;
  }

  // ---- History bar pictures, as the progress window draws them -------------

  // Icon of a mark code: low byte STX 2, CR 3, EOT 4, ENQ 5, ACK 6, NAK 7,
  // DTR/RTS off 15, on 16, anything else 1; a sent byte (high byte 9) moves on
  // by 6, modulo 17.
  function HistoryIcon(code) {
    const low = code & 0xff;
    const table = { 0x02: 2, 0x04: 4, 0x05: 5, 0x06: 6, 0x0d: 3, 0x15: 7, 0x41: 15, 0x42: 15, 0x61: 16, 0x62: 16 };
    let icon = table[low] !== undefined ? table[low] : 1;
    if (code >> 8 === 9) icon = (icon + 6) % 17;
    return icon;
  }

  const Glyphs = {
    S: [".##", "#..", ".#.", "..#", "##."],
    R: ["##.", "#.#", "##.", "#.#", "#.#"],
    E: ["###", "#..", "##.", "#..", "###"],
    Q: [".#.", "#.#", "#.#", ".#.", "..#"],
    A: [".#.", "#.#", "###", "#.#", "#.#"],
    N: ["##.", "#.#", "#.#", "#.#", "#.#"],
  };
  const ByteLetters = ["S", "R", "E", "Q", "A", "N"];
  const ByteColours = ["#2E7D32", "#455A64", "#C62828", "#E65100", "#1565C0", "#6A1B9A"];
  // A received byte: its colour darkened on a light tint of it, as the window draws it.
  const ReceivedTints = ["#D5E5D6", "#DADEE0", "#F4D4D4", "#FADCCC", "#D0E0F2", "#E1D1EB"];
  const ReceivedInks = ["#26682A", "#394B53", "#A52121", "#C04300", "#1254A0", "#581680"];
  const ByteNames = ["STX", "CR", "EOT", "ENQ", "ACK", "NAK"];

  function DrawIcon(ctx, icon, x) {
    const r = (px, py, w, h, colour) => {
      ctx.fillStyle = colour;
      ctx.fillRect(x + px, py, w, h);
    };
    r(0, 0, IconSize, IconSize, "#FFFFFF");
    const letter = (glyph, colour) => {
      for (let row = 0; row < 5; ++row)
        for (let col = 0; col < 3; ++col) if (glyph[row][col] === "#") r(5 + col * 2, 3 + row * 2, 2, 2, colour);
    };
    if (icon === 0) {
      ctx.fillStyle = "#000000";
      ctx.beginPath();
      ctx.moveTo(x + 4, 2);
      ctx.lineTo(x + 12, 8);
      ctx.lineTo(x + 4, 14);
      ctx.closePath();
      ctx.fill();
    } else if (icon === 1) {
      r(6, 6, 4, 4, "#757575");
    } else if (icon <= 13) {
      const b = (icon - 2) % 6;
      const colour = ByteColours[b];
      const glyph = Glyphs[ByteLetters[b]];
      if (icon >= 8) {
        r(1, 1, 14, 14, colour);
        letter(glyph, "#FFFFFF");
      } else {
        r(1, 1, 14, 14, ReceivedTints[b]);
        letter(glyph, ReceivedInks[b]);
      }
    } else if (icon === 14) {
      for (let i = 1; i < 15; i += 3) {
        r(i, 1, 1, 1, "#C0C0C0");
        r(i, 14, 1, 1, "#C0C0C0");
        r(1, i, 1, 1, "#C0C0C0");
        r(14, i, 1, 1, "#C0C0C0");
      }
    } else {
      const rising = icon === 16;
      const colour = rising ? "#2E7D32" : "#8D1E1E";
      r(1, rising ? 12 : 3, 7, 2, colour);
      r(7, 3, 2, 11, colour);
      r(8, rising ? 3 : 12, 7, 2, colour);
    }
  }

  function IconName(icon) {
    if (icon === 0) return ["kursor: pole po najnowszym znaku", "cursor: the cell after the newest mark"];
    if (icon === 1) return ["inny znak", "any other mark"];
    if (icon >= 2 && icon <= 6) return ["odebrano " + ByteNames[icon - 2], "received " + ByteNames[icon - 2]];
    if (icon === 7) return ["odebrano NAK; wysłano inny bajt", "received NAK; sent another byte"];
    if (icon >= 8 && icon <= 13) return ["wysłano " + ByteNames[icon - 8], "sent " + ByteNames[icon - 8]];
    if (icon === 15) return ["DTR lub RTS wyłączone", "DTR or RTS switched off"];
    if (icon === 16) return ["DTR lub RTS włączone", "DTR or RTS switched on"];
    return ["", ""];
  }

  // Canvas pixels match CSS pixels times the screen's ratio, so the 16 x 16
  // pictures stay sharp.
  function SizeCanvas(canvas, cssWidth) {
    const ratio = Math.max(1, Math.round(window.devicePixelRatio || 1));
    canvas.width = cssWidth * ratio;
    canvas.height = IconSize * ratio;
    const ctx = canvas.getContext("2d");
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    return ctx;
  }

  function BuildLegend() {
    const list = $("legend-list");
    for (const icon of [2, 8, 3, 9, 4, 10, 5, 11, 6, 12, 7, 13, 15, 16, 1, 0]) {
      const c = El("canvas", { "aria-hidden": "true", "data-icon": icon });
      c.style.width = IconSize + "px";
      c.style.height = IconSize + "px";
      DrawIcon(SizeCanvas(c, IconSize), icon, 0);
      const [pl, en] = IconName(icon);
      list.append(El("li", null, c, Both(pl, en)));
    }
  }

  // The bar is a ring of cells that the marks sweep across, a cursor after the
  // newest: mark n sits in cell n mod cells, so a client that joins late and
  // replays every mark shows the same bar as one that watched from the start.
  class THistoryBar {
    constructor(canvas) {
      this.canvas = canvas;
      this.count = 0;
      this.icons = [];
      this.sent = 0;
      this.received = 0;
      this.cells = 0;
      this.pending = false;
      new ResizeObserver(() => this.Resize()).observe(canvas.parentElement);
      this.Resize();
    }
    Reset() {
      this.count = 0;
      this.icons = [];
      this.sent = 0;
      this.received = 0;
      this.Schedule();
    }
    Add(codes) {
      for (const code of codes) {
        const icon = HistoryIcon(Number(code) & 0xffff);
        this.icons.push(icon);
        if (this.icons.length > MaxCells) this.icons.shift();
        this.count += 1;
        if (Number(code) >> 8 === 9) this.sent += 1;
        else if (Number(code) >> 8 === 0x0e) this.received += 1;
      }
      this.Schedule();
    }
    Resize() {
      const width = Math.max(IconSize, Math.floor(this.canvas.parentElement.clientWidth));
      this.width = width;
      this.cells = Math.max(1, Math.min(MaxCells, Math.floor(width / IconSize)));
      this.left = Math.floor((width - IconSize * this.cells) / 2);
      this.canvas.style.width = width + "px";
      this.ctx = SizeCanvas(this.canvas, width);
      this.Schedule();
    }
    Schedule() {
      if (this.pending) return;
      this.pending = true;
      requestAnimationFrame(() => {
        this.pending = false;
        this.Paint();
      });
    }
    Paint() {
      const ctx = this.ctx;
      ctx.fillStyle = "#FFFFFF";
      ctx.fillRect(0, 0, this.width, IconSize);
      const shown = Math.min(this.count, this.cells - 1, this.icons.length);
      for (let k = this.count - shown; k < this.count; ++k) {
        const icon = this.icons[this.icons.length - (this.count - k)];
        DrawIcon(ctx, icon, (k % this.cells) * IconSize + this.left);
      }
      if (this.count > 0 || this.cells > 0) DrawIcon(ctx, 0, (this.count % this.cells) * IconSize + this.left);
      this.canvas.setAttribute("aria-label", "Pasek historii linii: " + this.count + " znaków, wysłane " + this.sent +
        ", odebrane " + this.received + " · line history bar: " + this.count + " marks, " + this.sent + " sent, " +
        this.received + " received");
    }
  }

  // ---- Server-Sent Events over fetch ---------------------------------------

  // EventSource cannot send an Authorization header, so the stream is read with
  // fetch and parsed here: fields "id", "event", "data" (several data lines
  // join with LF), an empty line ends an event, lines starting with ':' are
  // comments. onEvent(type, data, id) gets each event.
  class TSseParser {
    constructor(onEvent) {
      this.onEvent = onEvent;
      this.buffer = "";
      this.Clear();
      this.lastId = null;
    }
    Clear() {
      this.type = "";
      this.data = [];
      this.hasData = false;
    }
    Push(text) {
      this.buffer += text;
      // Bounded: a line without an end in 1 MiB is not an event stream.
      if (this.buffer.length > 1 << 20 && !/[\r\n]/.test(this.buffer)) throw new Error("SSE line too long");
      let start = 0;
      for (;;) {
        const m = /\r\n|\r|\n/g;
        m.lastIndex = start;
        const found = m.exec(this.buffer);
        if (!found) break;
        // A CR at the very end may be the first half of CR LF.
        if (found[0] === "\r" && found.index === this.buffer.length - 1) break;
        this.Line(this.buffer.slice(start, found.index));
        start = found.index + found[0].length;
      }
      this.buffer = this.buffer.slice(start);
    }
    Line(line) {
      if (line === "") {
        if (this.hasData) this.onEvent(this.type || "message", this.data.join("\n"), this.lastId);
        this.Clear();
        return;
      }
      if (line.startsWith(":")) return;
      const colon = line.indexOf(":");
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? "" : line.slice(colon + 1);
      if (value.startsWith(" ")) value = value.slice(1);
      if (field === "event") this.type = value;
      else if (field === "data") {
        this.data.push(value);
        this.hasData = true;
      } else if (field === "id" && !value.includes("\0")) this.lastId = value;
    }
  }

  // Follows one job's events until its end event, reconnecting with
  // Last-Event-ID after a dropped connection. Returns a handle with Close().
  function FollowEvents(jobId, onEvent, onTrouble) {
    const controller = new AbortController();
    let closed = false;
    let ended = false;
    let lastId = null;
    let failures = 0;
    const run = async () => {
      while (!closed && !ended) {
        const headers = { Authorization: "Bearer " + Token(), Accept: "text/event-stream" };
        if (lastId !== null) headers["Last-Event-ID"] = lastId;
        try {
          const answer = await fetch("/v1/jobs/" + encodeURIComponent(jobId) + "/events", {
            headers, cache: "no-store", credentials: "omit", signal: controller.signal,
          });
          if (answer.status === 401) throw new TUnauthorized("401");
          if (!answer.ok || !answer.body) throw new Error("HTTP " + answer.status);
          failures = 0;
          const parser = new TSseParser((type, data, id) => {
            // A stream that starts again from the beginning replays what was seen.
            if (id !== null && lastId !== null && /^\d+$/.test(id) && /^\d+$/.test(lastId) && Number(id) <= Number(lastId))
              return;
            lastId = id;
            let value = null;
            try {
              value = data === "" ? null : JSON.parse(data);
            } catch (e) {
              value = { text: data };
            }
            if (type === "end") ended = true;
            onEvent(type, value);
          });
          const reader = answer.body.pipeThrough(new TextDecoderStream()).getReader();
          for (;;) {
            const { value, done } = await reader.read();
            if (done) break;
            parser.Push(value);
          }
        } catch (e) {
          if (closed) return;
          if (e instanceof TUnauthorized) {
            onTrouble(e);
            return;
          }
          failures += 1;
          onTrouble(e);
        }
        if (!closed && !ended) await new Promise((r) => setTimeout(r, Math.min(10000, 500 * 2 ** Math.min(failures, 5))));
      }
    };
    run();
    return {
      Close() {
        closed = true;
        controller.abort();
      },
    };
  }

  // ---- The page -----------------------------------------------------------

  let registers = [];
  let selectedRegister = "";
  let registerTimer = null;
  let historyTimer = null;
  let bar = null;
  let watch = null; // the job being watched
  let paramsEdited = false;

  // A sign-in or sign-out starts a new session; answers to requests of an
  // older one change nothing.
  let session = 0;
  let away = false;

  function SetConnection(text) {
    const el = $("connection");
    if (el.textContent !== text) el.textContent = text;
  }

  // The gateway does not answer: what the page shows is greyed and marked old.
  function SetAway(isAway) {
    if (away === isAway) return;
    away = isAway;
    $("app").classList.toggle("stale", isAway);
    $("away").hidden = !isAway;
    SetConnection(isAway ? "Brak połączenia · disconnected" : "Połączono · connected");
  }

  function ShowSignIn(message) {
    session += 1;
    StopPolling();
    // The next operator sees nothing of the last one's job.
    if (watch) {
      if (watch.events) watch.events.Close();
      clearInterval(watch.clock);
      watch = null;
    }
    $("watch").hidden = true;
    $("app").hidden = true;
    $("signout").hidden = true;
    $("signin").hidden = false;
    $("signin-error").textContent = message || "";
    $("connection").textContent = "";
    $("token").focus();
  }

  // A 401 signs out with the gateway's reason; asked: the session the request
  // belonged to (an answer to an older session is dropped).
  function Trouble(e, asked) {
    if (asked !== undefined && asked !== session) return true;
    if (e instanceof TUnauthorized) {
      sessionStorage.removeItem(TokenKey);
      const why = e.message && e.message !== "401" ? ": " + e.message : "";
      ShowSignIn("Token nieprawidłowy lub wygasł (401) · the token is not valid (401)" + why);
      return true;
    }
    return false;
  }

  async function SignIn() {
    session += 1;
    const mine = session;
    try {
      if (!Operations.length) {
        TakeCatalogue(await Api("GET", "/v1/operations"));
        BuildOperationSelect();
        ShowFields();
      }
      registers = (await Api("GET", "/v1/registers")) || [];
      if (!Array.isArray(registers)) registers = registers.registers || [];
    } catch (e) {
      if (mine !== session || Trouble(e)) return;
      ShowSignIn(e.message);
      return;
    }
    if (mine !== session) return;
    $("signin").hidden = true;
    $("app").hidden = false;
    $("signout").hidden = false;
    away = true;
    SetAway(false);
    if (!bar) bar = new THistoryBar($("history-bar"));
    if (!selectedRegister && registers.length) selectedRegister = String(registers[0].id);
    ShowRegisters();
    FillRegisterSelect();
    ShowHistory();
    ShowQueue();
    StartPolling();
    $("run-op").focus();
  }

  function StartPolling() {
    StopPolling();
    registerTimer = setInterval(RefreshRegisters, RegisterPollMs);
    historyTimer = setInterval(ShowHistory, HistoryPollMs);
  }
  function StopPolling() {
    clearInterval(registerTimer);
    clearInterval(historyTimer);
    registerTimer = historyTimer = null;
  }

  async function RefreshRegisters() {
    const asked = session;
    try {
      let list = await Api("GET", "/v1/registers");
      if (asked !== session) return;
      if (!Array.isArray(list)) list = (list && list.registers) || [];
      registers = list;
      SetAway(false);
      ShowRegisters();
      FillRegisterSelect();
      ShowQueue();
    } catch (e) {
      if (Trouble(e, asked)) return;
      SetAway(true);
    }
  }

  function RegisterStateText(r) {
    let state = r.state;
    let queued = r.queued;
    if (state && typeof state === "object") {
      queued = state.queued;
      state = state.running ? "running" : "idle";
    }
    let text = StateText(state);
    if (queued) text += " (+" + queued + " w kolejce · queued)";
    if (state === "running" && warnings[String(r.id)]) {
      text += " – kasa nie odpowiada · not answering";
      state = "warning";
    }
    return { state: String(state || ""), text };
  }

  // Registers whose running job saw the register stop answering, by id.
  const warnings = {};

  // The gateway's health of a register (ok, degraded, failing, unreachable),
  // or from its last job where the gateway gives none.
  function Health(r) {
    if (r.health) return r.health === "ok" ? "good" : "bad";
    const last = LastJob(r);
    if (!last || !JobFinished(last)) return "";
    return JobCode(last) === 0 ? "good" : "bad";
  }

  const HealthNames = {
    ok: ["sprawna", "ok"],
    degraded: ["z kłopotami", "degraded"],
    failing: ["zawodzi", "failing"],
    unreachable: ["nieosiągalna", "unreachable"],
  };

  function HealthMark(r) {
    const name = HealthNames[r.health];
    if (!name) return null;
    return El("span", { className: "health health-" + r.health, title: r.reason || "" },
      Both(name[0], name[1]), r.reason && r.health !== "ok" ? El("span", { className: "help", text: " – " + r.reason }) : "");
  }

  function LastJob(r) {
    return r.last_job || r.lastJob || r.last || null;
  }

  // Replaces the rows of a table body, keeping the keyboard focus on the
  // control with the same name; the same rows again change nothing.
  function ReplaceRows(body, rows, key) {
    if (body.dataset.key === key) return;
    body.dataset.key = key;
    const focused = document.activeElement;
    const label = focused && body.contains(focused) ? focused.getAttribute("aria-label") : null;
    body.replaceChildren(...rows);
    if (label) {
      for (const b of body.querySelectorAll("button")) if (b.getAttribute("aria-label") === label) b.focus();
    }
  }

  function ShowRegisters() {
    const body = $("register-table").tBodies[0];
    const rows = [];
    for (const r of registers) {
      const id = String(r.id);
      const st = RegisterStateText(r);
      const last = LastJob(r);
      const lastCell = El("td", { "data-label": "Ostatnie · last" });
      if (last) {
        const code = JobCode(last);
        if (code !== null && JobFinished(last)) {
          lastCell.append(El("span", { className: "mono " + (code === 0 ? "good" : "bad"), text: last.hex || Hex4(code) }), " ");
          lastCell.append(El("span", { text: last.message || (code === 0 ? "Brak błędu" : "") }));
        } else lastCell.append(El("span", { text: StateText(JobState(last)) }));
      } else lastCell.textContent = "–";
      const actions = El("td");
      const pick = El("button", { type: "button", className: "small secondary", "aria-label": "Wybierz kasę " + id + " · select register " + id }, Both("Wybierz", "select"));
      pick.addEventListener("click", () => SelectRegister(id, true));
      actions.append(pick);
      const running = r.running_job !== undefined && r.running_job !== null ? r.running_job : null;
      const shownJob = running !== null ? running : last && last.id !== undefined ? last.id : null;
      if (shownJob !== null) {
        const see = El("button", { type: "button", className: "small secondary",
          "aria-label": (running !== null ? "Pokaż bieżące zadanie kasy " + id + " · watch the running job of " : "Pokaż ostatnie zadanie kasy " + id + " · watch the last job of ") + id },
          Both("Pokaż", "watch"));
        see.addEventListener("click", () => Watch(shownJob));
        actions.append(" ", see);
      }
      const watched = watch && watch.job && JobRegister(watch.job) === id;
      const idCell = El("th", { scope: "row", className: "mono", "data-label": "Kasa · id" }, id);
      if (watched) idCell.append(" ", El("span", { className: "watched-mark", title: "obserwowana · watched" }, "◉"),
        El("span", { className: "sr-only", text: " (obserwowana · watched)" }));
      const stateCell = El("td", { className: "state-" + st.state, "data-label": "Stan · state", text: st.text });
      if (running !== null && r.running_title) stateCell.append(El("br"), El("span", { className: "help", text: r.running_title }));
      const health = HealthMark(r);
      if (health) stateCell.append(El("br"), health);
      const tr = El("tr", { className: (id === selectedRegister ? "selected " : "") + "health-" + Health(r),
        "aria-current": id === selectedRegister ? "true" : null },
        idCell,
        El("td", { "data-label": "Nazwa · title", text: r.title || "" }),
        El("td", { className: "mono port", "data-label": "Port", text: r.port || "", title: r.port || "" }),
        stateCell, lastCell, actions);
      rows.push(tr);
    }
    ReplaceRows(body, rows, selectedRegister + (watch ? watch.id : "") + JSON.stringify(warnings) + JSON.stringify(registers));
    $("registers-note").textContent = registers.length ? "" : "Bramka nie ma kas · the gateway has no registers";
  }

  function FillRegisterSelect() {
    const select = $("run-register");
    const current = select.value || selectedRegister;
    const ids = registers.map((r) => String(r.id));
    const have = Array.from(select.options).map((o) => o.value);
    if (have.join("\n") !== ids.join("\n")) {
      select.replaceChildren(...registers.map((r) => El("option", { value: String(r.id), text: String(r.id) + (r.title ? " – " + r.title : "") })));
    }
    if (ids.includes(current)) select.value = current;
  }

  function SelectRegister(id, focus) {
    if (selectedRegister !== id) $("run-title").value = "";
    selectedRegister = id;
    $("run-register").value = id;
    ShowRegisters();
    ShowHistory();
    if (focus) $("run-op").focus();
  }

  // ---- Run form -----------------------------------------------------------

  function CurrentOperation() {
    return Operations.find((o) => o.id === $("run-op").value) || Operations[0] || null;
  }

  function BuildOperationSelect() {
    const select = $("run-op");
    const current = select.value;
    select.replaceChildren(...Operations.map((op) => El("option", { value: op.id, text: op.pl + " · " + op.en })));
    select.value = Operations.some((o) => o.id === current) ? current : "table-read";
  }

  function FieldBox(f, i) {
    const id = "field-" + i;
    const box = El("div", { className: f.kind === "check" ? "field check" : "field" });
    const label = El("label", { for: id }, Both(f.pl, f.en), " ", El("span", { className: "letter mono", text: "/" + f.letter }));
    const helpId = id + "-help";
    const help = f.help ? El("span", { id: helpId, className: "help" }, Both(f.help.pl, f.help.en)) : null;
    const common = { id, "data-letter": f.letter, "data-name": f.name, "aria-describedby": help ? helpId : null };
    if (f.kind === "check") {
      box.append(El("input", Object.assign({ type: "checkbox" }, common)), " ", label);
    } else if (f.kind === "select") {
      const input = El("select", common);
      for (const [v, t] of f.options) input.append(El("option", { value: v, text: t }));
      input.value = f.def;
      box.append(label, input);
    } else {
      const input = El("input", Object.assign({ type: "text", value: f.def || "", spellcheck: "false", autocapitalize: "off",
        required: f.required ? true : null, className: "mono", maxlength: f.maxLength || null }, common));
      if (f.tables) {
        const list = El("datalist", { id: id + "-tables" });
        for (const t of NamedTables) {
          // "31 Artykuły według kodu · articles by code (ADE: kod, cena, nazwa)"
          const groups = (t.groups || []).map((g) => g.label.pl).join(", ");
          const preset = t.preset ? " (" + t.preset + (groups ? ": " + groups : "") + ")" : "";
          list.append(El("option", { value: t.number, label: t.number + " " + t.label.pl + " · " + t.label.en + preset }));
        }
        // A named file fills its groups' preset while the groups are as the form gave them.
        input.addEventListener("change", () => {
          const table = NamedTables.find((t) => t.number.toUpperCase() === input.value.trim().toUpperCase());
          const groups = document.querySelector("#op-field-list [data-name='groups']");
          if (table && table.preset && groups && groups.dataset.touched !== "true") {
            groups.value = table.preset;
            BuildParams();
          }
        });
        input.setAttribute("list", id + "-tables");
        box.append(label, input, list);
      } else box.append(label, input);
    }
    if (help) box.append(help);
    return box;
  }

  function ShowFields() {
    const op = CurrentOperation();
    if (!op) return;
    $("op-help").replaceChildren(Both(op.help[0], op.help[1]));
    const list = $("op-field-list");
    list.replaceChildren();
    const more = El("details", { id: "op-more" }, El("summary", null, Both("Więcej pól", "more fields")));
    op.fields.forEach((f, i) => (f.advanced ? more : list).append(FieldBox(f, i)));
    list.append(more);
    $("op-fields").hidden = false;
    $("upload-row").hidden = !op.send;
    if (!op.send) $("run-file").value = "";
    paramsEdited = false;
    $("params-reset").hidden = true;
    BuildParams();
  }

  // The named fields of the form and the parameter text they make; a value
  // cannot hold a slash, so a field with one is marked invalid and left out.
  function FormFields() {
    const op = CurrentOperation();
    const fields = {};
    let text = op ? "/X" + op.x : "";
    const problems = [];
    if (!op) return { fields, text, problems };
    op.fields.forEach((f, i) => {
      const input = $("field-" + i);
      if (!input) return;
      input.removeAttribute("aria-invalid");
      if (f.kind === "check") {
        if (input.checked) {
          fields[f.name] = true;
          text += "/" + f.letter;
        }
        return;
      }
      let value = input.value.trim();
      if (f.upload && !value) {
        const file = $("run-file").files[0];
        if (file) value = file.name;
      }
      if (value === "") {
        if (f.required) problems.push(f.pl);
        return;
      }
      if (value.includes("/") || (f.pattern && !f.pattern.test(value))) {
        input.setAttribute("aria-invalid", "true");
        problems.push(f.pl);
        return;
      }
      fields[f.name] = value;
      text += "/" + f.letter + value;
    });
    return { fields, text, problems };
  }

  function BuildParams() {
    const built = FormFields();
    if (!paramsEdited) $("run-params").value = built.text;
    return built.problems;
  }

  function UploadName() {
    const op = CurrentOperation();
    const i = op.fields.findIndex((f) => f.upload);
    if (i < 0) return "";
    const value = $("field-" + i).value.trim();
    const file = $("run-file").files[0];
    return value || (file ? file.name : "");
  }

  function Base64(bytes) {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  // UTF-8 text goes as text (the gateway converts it to the job's /L);
  // anything else as its bytes.
  async function UploadBody(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    try {
      return { text: new TextDecoder("utf-8", { fatal: true }).decode(bytes) };
    } catch (e) {
      return { base64: Base64(bytes) };
    }
  }

  async function StartJob(event) {
    event.preventDefault();
    const status = $("run-status");
    const op = CurrentOperation();
    const register = $("run-register").value;
    const problems = BuildParams();
    const params = $("run-params").value.trim();
    if (!register) {
      status.textContent = "Wybierz kasę · pick a register";
      return;
    }
    if (!paramsEdited && problems.length) {
      status.textContent = "Popraw pola · check the fields: " + problems.join(", ");
      const bad = Array.from($("op-field-list").querySelectorAll("input")).find(
        (e) => e.getAttribute("aria-invalid") === "true" || (e.required && !e.value.trim()));
      if (bad) bad.focus();
      return;
    }
    // Built from the fields: the job goes by name; a text edited by hand goes as it stands.
    const body = paramsEdited ? { params } : Object.assign({ operation: op.id }, FormFields().fields);
    body.title = $("run-title").value.trim() || op.pl + " · " + op.en;
    if (op.send) {
      const file = $("run-file").files[0];
      if (!file) {
        status.textContent = "Wybierz plik do wysłania · choose the file to send";
        $("run-file").focus();
        return;
      }
      body.files = { [UploadName()]: await UploadBody(file) };
    }
    $("run-start").disabled = true;
    status.textContent = "Wysyłanie zlecenia… · submitting…";
    try {
      const job = await Api("POST", "/v1/registers/" + encodeURIComponent(register) + "/jobs", body);
      status.textContent = "Zadanie " + job.id + " przyjęte · job " + job.id + " accepted";
      $("run-title").value = "";
      Watch(job.id, job);
      RefreshRegisters();
    } catch (e) {
      if (Trouble(e)) return;
      if (e instanceof TNoConnection) status.textContent = "Nie wysłano · not sent: " + e.message;
      else status.textContent = "Odrzucone · refused: " + e.message;
    } finally {
      $("run-start").disabled = false;
    }
  }

  // ---- Watching a job -----------------------------------------------------

  function Watch(jobId, job) {
    if (watch && watch.events) watch.events.Close();
    clearInterval(watch && watch.clock);
    watch = {
      id: String(jobId), job: job || null, lines: [], percent: null, records: 0, firstSeen: Date.now(),
      started: null, ended: null, send: false, finished: false, recordsAt: [], progressAt: null, warned: false,
    };
    $("watch-warning").hidden = true;
    $("watch-jobtitle").textContent = "";
    $("watch").hidden = false;
    $("watch-id").textContent = String(jobId);
    $("watch-title").textContent = "";
    $("watch-meta").textContent = "";
    $("watch-lines").replaceChildren();
    $("progress-row").hidden = true;
    $("result").hidden = true;
    $("stop").hidden = false;
    $("stop").disabled = false;
    for (const id of ["stat-elapsed", "stat-rate", "stat-left", "stat-state"]) $(id).textContent = "–";
    bar.Reset();
    if (job) ApplyJob(job);
    const asked = session;
    Api("GET", "/v1/jobs/" + encodeURIComponent(jobId))
      .then((j) => asked === session && watch && watch.id === String(jobId) && ApplyJob(j))
      .catch((e) => Trouble(e, asked));
    const mine = watch;
    mine.events = FollowEvents(jobId, (type, data) => OnEvent(mine, type, data), (e) => {
      if (!Trouble(e) && mine === watch) $("watch-meta").textContent = "Połączenie przerwane, ponawiam… · connection lost, retrying…";
    });
    mine.clock = setInterval(() => ShowStats(mine), 500);
    $("watch").scrollIntoView({ block: "nearest" });
  }

  function ApplyJob(job) {
    if (!watch) return;
    watch.job = job;
    watch.send = JobOperation(job) === "D";
    watch.started = JobStarted(job) || watch.started;
    watch.ended = JobEnded(job) || watch.ended;
    const parts = [];
    if (JobRegister(job)) parts.push("kasa · register " + JobRegister(job));
    if (job.params) parts.push(job.params);
    $("watch-meta").textContent = parts.join(" · ");
    $("watch-jobtitle").textContent = job.title || "";
    $("stat-state").textContent = StateText(JobState(job));
    // The form, the history and the table follow the register of the watched job.
    const register = JobRegister(job);
    if (register && register !== selectedRegister) SelectRegister(register, false);
    else ShowRegisters();
    const queued = JobState(job) === "queued";
    $("stop").replaceChildren(queued ? Both("Anuluj zadanie", "cancel the job") : Both("Przerwij transmisję", "stop"));
    if (Array.isArray(job.messages) && job.messages.some((m) => m.level === "warning")) ShowWarning(watch);
    MarkRegister(watch);
    $("stat-left-box").hidden = !watch.send;
    if (JobFinished(job)) ShowResult(job);
  }

  // A read's progress lines start with the line number; a send's with the
  // percentage of the file read.
  const WriterLine = /^\s*(\d+) /;
  const ReaderLine = /^\s*(\d{1,3}\.\d)% /;

  // One line more in the log; the oldest goes, nothing else is rewritten.
  function AddLine(text) {
    const box = $("watch-lines");
    box.append(El("span", { className: "line" }, text + "\n"));
    while (box.childNodes.length > MaxLines) box.firstChild.remove();
  }

  // The register stopped answering: said once on the job and on its register.
  function ShowWarning(w) {
    if (w.warned) return;
    w.warned = true;
    $("watch-warning").hidden = false;
    MarkRegister(w);
  }

  // The register of a warned job that still runs is marked in the table.
  function MarkRegister(w) {
    const register = w.job && JobRegister(w.job);
    if (!w.warned || !register || w.finished || JobFinished(w.job) || warnings[register] === w.id) return;
    warnings[register] = w.id;
    ShowRegisters();
  }

  function OnEvent(w, type, data) {
    if (w !== watch) return;
    data = data || {};
    if (type === "title") {
      $("watch-title").textContent = String(data.text || "");
    } else if (type === "line") {
      const text = String(data.text || "");
      w.lines.push(text);
      if (w.lines.length > MaxLines) w.lines.shift();
      AddLine(text);
      if (text.includes("Kasa przestała odpowiadać")) ShowWarning(w);
      const read = WriterLine.exec(text);
      const sent = ReaderLine.exec(text);
      if (sent) {
        w.records += 1;
        if (w.percent === null) w.percent = parseFloat(sent[1]);
      } else if (read) w.records = Math.max(w.records, parseInt(read[1], 10));
      if (read || sent) {
        w.recordsAt.push([Date.now(), w.records]);
        w.progressAt = Date.now();
      }
    } else if (type === "marks") {
      bar.Add(Array.isArray(data.codes) ? data.codes : []);
    } else if (type === "progress") {
      const p = Number(data.percent);
      if (isFinite(p)) {
        w.percent = Math.max(0, Math.min(100, p));
        w.send = true;
        $("progress-row").hidden = false;
        $("watch-progress").value = w.percent;
        $("watch-percent").textContent = w.percent.toFixed(1) + "%";
      }
      if (data.records !== undefined) w.records = Number(data.records);
      w.progressAt = Date.now();
    } else if (type === "state") {
      $("stat-state").textContent = StateText(data.state);
      if (data.state === "running" && !w.started) w.started = new Date();
    } else if (type === "end") {
      w.finished = true;
      for (const [register, id] of Object.entries(warnings)) if (id === w.id) delete warnings[register];
      w.ended = w.ended || new Date();
      if (data && data.id !== undefined) ApplyJob(data);
      else {
        const asked = session;
        Api("GET", "/v1/jobs/" + encodeURIComponent(w.id)).then((j) => asked === session && ApplyJob(j)).catch((e) => Trouble(e, asked));
      }
      ShowHistory();
      RefreshRegisters();
    }
  }

  function ShowStats(w) {
    if (w !== watch) return;
    const start = w.started || (w.job && JobStarted(w.job)) || null;
    const end = w.ended || (w.finished ? new Date() : null);
    const now = end ? end.getTime() : Date.now();
    const elapsed = start ? (now - start.getTime()) / 1000 : null;
    $("stat-elapsed").textContent = elapsed === null ? "–" : Duration(elapsed);
    // Records per second over the job so far.
    if (elapsed && w.records > 0) $("stat-rate").textContent = (w.records / Math.max(elapsed, 0.001)).toFixed(1);
    // No estimate while nothing moves: a register that stopped answering has no time left.
    const stalled = !w.finished && start !== null && Date.now() - (w.progressAt || start.getTime()) > StallMs;
    if (stalled) {
      $("stat-left").textContent = "–";
      const since = Math.round((Date.now() - (w.progressAt || start.getTime())) / 1000);
      $("stat-state").textContent = "w toku – bez postępu od " + since + " s · running – no progress for " + since + " s";
    } else if (w.send && w.percent !== null && elapsed !== null && !w.finished) {
      $("stat-left").textContent = w.percent > 0 ? Duration((elapsed * (100 - w.percent)) / w.percent) : "–";
    } else if (w.finished) {
      // Nothing is left of a job that ended well; a stopped or failed one has no estimate.
      const ok = w.job && JobFinished(w.job) && JobCode(w.job) === 0;
      $("stat-left").textContent = ok ? Duration(0) : "–";
    }
  }

  async function Stop() {
    if (!watch) return;
    const button = $("stop");
    button.disabled = true;
    const mine = watch;
    try {
      const answer = await Api("POST", "/v1/jobs/" + encodeURIComponent(watch.id) + "/stop");
      if (mine !== watch) return;
      // A queued job ends at once; a running one when the line is released.
      if (answer && JobFinished(answer)) ApplyJob(answer);
      else $("watch-meta").textContent = "Zatrzymywanie… · stopping…";
    } catch (e) {
      if (!Trouble(e)) {
        $("watch-meta").textContent = "Nie zatrzymano · not stopped: " + e.message;
        button.disabled = false;
      }
    }
  }

  function ShowResult(job) {
    if (!watch || watch.shown === job) return;
    watch.shown = job;
    watch.finished = true;
    ShowStats(watch); // no estimate beside the result, not even until the next tick
    const hadFocus = document.activeElement === $("stop");
    $("stop").hidden = true;
    const code = JobCode(job);
    const box = $("result");
    box.hidden = false;
    const codeEl = $("result-code");
    codeEl.textContent = code === null ? StateText(JobState(job)) : job.hex || Hex4(code);
    codeEl.className = "code mono " + (code === 0 ? "good" : "bad");
    $("result-message").textContent = job.message || (code === 0 ? "Brak błędu" : "");
    // The code's meaning in English and what to do, from the gateway.
    const gloss = job.gloss && job.gloss.english ? job.gloss : null;
    const glossEl = $("result-gloss");
    glossEl.replaceChildren();
    // What to do, worded for the operator, in Polish with the English beside it.
    if (gloss && gloss.operator && code !== 0) {
      glossEl.append(El("strong", { className: "action", text: gloss.operator.pl }), " ",
        El("span", { lang: "en", text: gloss.operator.en }), El("br"));
    }
    if (gloss) glossEl.append(El("span", { lang: "en", text: gloss.english }));
    else if (code !== 0 && code !== null)
      glossEl.append(El("span", { lang: "en", text: "The module's message, in Polish; docs/result-codes.md explains each code." }));
    // {"number", "text"} of the data file's line that the job refused.
    let refused = job.refused_line || "";
    let lineNo = job.file_line || null;
    if (refused && typeof refused === "object") {
      lineNo = refused.number || lineNo;
      refused = refused.text || "";
    }

    $("result-refused").hidden = !refused;
    $("result-refused").replaceChildren();
    if (refused) $("result-refused").append(Both("Odrzucony wiersz", "refused line"), lineNo ? " " + lineNo : "", ": ",
        El("span", { className: "mono", text: String(refused) }));
    // A job watched from the start has shown its lines; one opened later gets them from the record.
    if (!$("watch-lines").childNodes.length && Array.isArray(job.lines)) for (const line of job.lines) AddLine(line);
    $("result-lines").replaceChildren();
    $("result-files").replaceChildren(FilesBlock(job));
    if (job.items && typeof job.items === "object") {
      for (const [k, v] of Object.entries(job.items)) {
        const name = ItemNames[k] || [k, k];
        $("result-lines").append(El("li", null, Both(name[0], name[1]), ": " + v + " ", El("span", { className: "help mono", text: "(" + k + ")" })));
      }
    }
    $("result-announce").textContent = "Zadanie " + job.id + " zakończone · job " + job.id + " finished: " +
      codeEl.textContent + " " + $("result-message").textContent;
    // The stop button is gone: the keyboard goes on from the result.
    if (hadFocus || document.activeElement === document.body) $("result-h").focus();
  }

  function FilesBlock(job) {
    const wrap = El("div", { className: "files" });
    for (const f of JobFiles(job)) {
      const b = El("button", { type: "button", className: "small", "data-file": f.name,
        "aria-label": "Pobierz " + f.name + " · download " + f.name }, "Pobierz · download ", El("span", { className: "mono", text: f.name }));
      b.addEventListener("click", () => Download(job, f, ""));
      const t = El("button", { type: "button", className: "small secondary", "data-file-text": f.name,
        "aria-label": "Pobierz " + f.name + " w UTF-8 · download " + f.name + " as UTF-8" }, "UTF-8");
      t.addEventListener("click", () => Download(job, f, "text"));
      wrap.append(b, t);
      if (/^(table|ram)-(read|send)$/.test(String(job.operation || ""))) {
        const r = El("button", { type: "button", className: "small secondary", "data-file-records": f.name,
          "aria-label": "Pobierz " + f.name + " jako rekordy JSON · download " + f.name + " as JSON records" }, "JSON");
        r.addEventListener("click", () => Download(job, f, "records"));
        wrap.append(r);
      }
    }
    return wrap;
  }

  // A file comes with the token in the header, then is handed to the browser
  // as a blob.
  // as: "" for the bytes, "text" for UTF-8, "records" for JSON; each saves under a name of its own.
  async function Download(job, file, as) {
    let url = FileUrl(job, file);
    if (as) url += (url.includes("?") ? "&" : "?") + "as=" + as;
    const saved = as === "text" ? file.name.replace(/(\.[^.]*)?$/, ".utf8$1") : as === "records" ? file.name + ".json" : file.name;
    try {
      const answer = await fetch(url, { headers: { Authorization: "Bearer " + Token() }, cache: "no-store", credentials: "omit" });
      if (answer.status === 401) throw new TUnauthorized("401");
      if (!answer.ok) throw new Error("HTTP " + answer.status);
      const blob = await answer.blob();
      const link = El("a", { href: URL.createObjectURL(blob), download: saved });
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    } catch (e) {
      if (!Trouble(e)) $("run-status").textContent = "Nie pobrano " + file.name + " · download failed: " + e.message;
    }
  }

  // ---- History ------------------------------------------------------------

  // Jobs waiting for their register or its line, with their place and a cancel.
  async function ShowQueue() {
    const asked = session;
    let jobs;
    try {
      jobs = await Api("GET", "/v1/jobs?state=queued");
    } catch (e) {
      Trouble(e, asked);
      return;
    }
    if (asked !== session) return;
    if (!Array.isArray(jobs)) jobs = (jobs && jobs.jobs) || [];
    const rows = jobs.map((j) => {
      const register = JobRegister(j);
      const reg = registers.find((r) => String(r.id) === register);
      const reason = reg && reg.running_job !== null && reg.running_job !== undefined
        ? Both("czeka na zadanie " + reg.running_job, "waits for job " + reg.running_job)
        : Both("czeka na wolną linię", "waits for its shared line");
      const cancel = El("button", { type: "button", className: "small secondary",
        "aria-label": "Anuluj zadanie " + j.id + " · cancel job " + j.id }, Both("Anuluj", "cancel"));
      cancel.addEventListener("click", async () => {
        cancel.disabled = true;
        try {
          await Api("POST", "/v1/jobs/" + encodeURIComponent(j.id) + "/stop");
          $("queue-note").textContent = "Zadanie " + j.id + " anulowane · job " + j.id + " cancelled";
        } catch (e) {
          if (!Trouble(e)) $("queue-note").textContent = "Nie anulowano · not cancelled: " + e.message;
        }
        ShowQueue();
        ShowHistory();
        $("run-op").focus();
      });
      const op = OperationOf(j);
      return El("tr", null,
        El("td", { "data-label": "Miejsce · place", className: "mono", text: String(j.queue_position || "–") }),
        El("th", { scope: "row", className: "mono", "data-label": "Kasa · register", text: register }),
        El("td", { "data-label": "Zadanie · job" }, String(j.id) + " ", op ? Both(op.pl, op.en) : "", j.title ? El("span", { className: "help", text: " " + j.title }) : ""),
        El("td", { "data-label": "Powód · reason" }, reason),
        El("td", null, cancel));
    });
    $("queue").hidden = rows.length === 0;
    ReplaceRows($("queue-table").tBodies[0], rows, JSON.stringify(jobs) + JSON.stringify(registers.map((r) => r.running_job)));
  }

  async function ShowHistory() {
    const register = selectedRegister;
    $("history-register").textContent = register;
    if (!register) return;
    let jobs;
    const asked = session;
    try {
      jobs = await Api("GET", "/v1/jobs?register=" + encodeURIComponent(register));
    } catch (e) {
      if (!Trouble(e, asked)) $("history-note").textContent = e.message;
      return;
    }
    if (asked !== session) return;
    if (register !== selectedRegister) return;
    if (!Array.isArray(jobs)) jobs = (jobs && jobs.jobs) || [];
    const done = jobs.filter(JobFinished);
    const when = (j) => (JobEnded(j) || JobCreated(j) || new Date(0)).getTime();
    done.sort((a, b) => when(b) - when(a) || String(b.id).localeCompare(String(a.id), undefined, { numeric: true }));
    const rows = done.map((j) => {
      const code = JobCode(j);
      const op = OperationOf(j);
      const time = LocalTime(JobEnded(j) || JobCreated(j));
      const see = El("button", { type: "button", className: "link nowrap", "aria-label": time + " – pokaż zadanie " + j.id + " · show job " + j.id, text: time });
      see.addEventListener("click", () => Watch(j.id));
      const opCell = El("td", { "data-label": "Operacja · operation" });
      opCell.append(op ? Both(op.pl, op.en) : El("span", { className: "mono", text: "/X" + JobOperation(j) }));
      if (j.title) opCell.append(El("br"), El("span", { className: "help", text: j.title }));
      return El("tr", null,
        El("td", { "data-label": "Czas · time" }, see),
        opCell,
        El("td", { "data-label": "Kod · code" }, El("span", { className: "mono " + (code === 0 ? "good" : "bad"), text: code === null ? "–" : j.hex || Hex4(code) })),
        El("td", { "data-label": "Komunikat · message", text: j.message || (code === 0 ? "Brak błędu" : StateText(JobState(j))) }),
        El("td", { "data-label": "Pliki · files" }, FilesBlock(j)));
    });
    ReplaceRows($("history-table").tBodies[0], rows, register + JSON.stringify(done));
    $("history-note").textContent = rows.length ? "" : "Brak zakończonych zadań · no finished jobs yet";
  }

  // ---- Start --------------------------------------------------------------

  function Init() {
    TakeTokenFromFragment();
    BuildLegend();
    $("run-op").addEventListener("change", ShowFields);
    $("op-field-list").addEventListener("input", (e) => {
      if (e.target.dataset) e.target.dataset.touched = "true";
      BuildParams();
    });
    $("op-field-list").addEventListener("change", BuildParams);
    $("run-file").addEventListener("change", BuildParams);
    $("run-register").addEventListener("change", () => SelectRegister($("run-register").value, false));
    $("run-params").addEventListener("input", () => {
      paramsEdited = true;
      $("params-reset").hidden = false;
    });
    $("params-reset").addEventListener("click", () => {
      paramsEdited = false;
      $("params-reset").hidden = true;
      BuildParams();
    });
    $("run-form").addEventListener("submit", StartJob);
    $("stop").addEventListener("click", Stop);
    $("signin-form").addEventListener("submit", (e) => {
      e.preventDefault();
      const token = $("token").value.trim();
      if (!token) return;
      sessionStorage.setItem(TokenKey, token);
      $("token").value = "";
      SignIn();
    });
    $("signout").addEventListener("click", () => {
      sessionStorage.removeItem(TokenKey);
      ShowSignIn("");
    });
    window.addEventListener("hashchange", () => {
      const before = Token();
      TakeTokenFromFragment();
      if (Token() && Token() !== before) SignIn();
    });
    if (Token()) SignIn();
    else ShowSignIn("");
  }

  document.addEventListener("DOMContentLoaded", Init);
})();
