// Charts of the brick's readings (drawn by uPlot, uplot/uPlot.iife.min.js): a sparkline of the
// last minute on every sensor and motor card, a chart of the series the user picks on the
// brick's clock, recordings saved as CSV, the chart saved as PNG, and data logs a brick's
// program wrote, opened from a file.
//
// Every state the server pushes is one sample. Its time is the brick's own clock (brick_ms),
// so a chart of a virtual brick on a manual clock moves only when that clock does.
'use strict';

const HISTORY_MS = 60000;
// A recording stops growing at an hour of samples at the virtual brick's pace (10 a second).
const MAX_RECORDED_ROWS = 36000;
const DRAW_INTERVAL_MS = 500;

// The name `ostrel watch` gives a sensor kind, from the port's set-up (and what a virtual
// brick's world says is plugged in, for the I2C sensors).
const KIND_BY_TYPE = {
  0x01: 'touch', 0x05: 'light', 0x06: 'light-ambient', 0x07: 'sound', 0x08: 'sound-dba',
  0x0d: 'color', 0x0e: 'color-red', 0x0f: 'color-green', 0x10: 'color-blue', 0x11: 'color-none',
};
const I2C_KINDS = ['ultrasonic', 'compass', 'accel', 'irseeker', 'color-hitechnic'];

// A sensor of the virtual brick's catalogue (gyro, imu, ...) says what it senses.
function isCatalogueSensor(world) {
  return Boolean(world && world.sensed && world.sensed.length);
}

function sensorKind(input) {
  const device = input.world && input.world.device;
  if (I2C_KINDS.includes(device) || isCatalogueSensor(input.world)) return device;
  return KIND_BY_TYPE[input.type] || 'scaled';
}

// The number a sensor card's sparkline follows: the reading an I2C sensor gives over its bus,
// else the brick's scaled value.
function sensorValue(input) {
  const world = input.world;
  if (world && world.device === 'ultrasonic') return Math.round(world.distance);
  if (world && world.device === 'compass') return world.heading;
  if (world && world.device === 'irseeker') return world.infrared[0];
  // What it senses first (a rate, a distance): the brick's scaled value of an I2C port is 0.
  if (isCatalogueSensor(world)) return world.sensed[0].value;
  return input.scaled;
}

// The unit of the number sensorValue() gives, by what the sensor is.
function sensorUnit(input) {
  const kind = sensorKind(input);
  if (isCatalogueSensor(input.world)) return input.world.sensed[0].unit.trim() || kind;
  const units = { touch: 'pressed', ultrasonic: 'cm', compass: '°', irseeker: 'direction',
    color: 'color number', accel: 'x, 1/200 g', 'color-hitechnic': 'color number', scaled: 'scaled' };
  return units[kind] || '%';
}

// Every series the page keeps: `key` is stable, `column` names it in a CSV (the names of
// `ostrel watch --csv` where it has them), `scale` groups series of one unit on an axis of its
// own. A sensor's series is named by the port, the kind and the unit (`2 light %`), which
// describe() makes anew whenever what is plugged in changes.
const SERIES = [
  ...[1, 2, 3, 4].map((port) => ({
    key: `port${port}`, label: `sensor ${port}`, scale: 'scaled',
    column: (state) => `port${port}_${sensorKind(state.inputs[port - 1])}`,
    value: (state) => sensorValue(state.inputs[port - 1]),
    describe(state) {
      const input = state.inputs[port - 1];
      const unit = sensorUnit(input);
      const label = `${port} ${sensorKind(input)} ${unit}`;
      const changed = label !== this.label || unit !== this.scale;
      this.label = label;
      this.scale = unit;
      return changed;
    },
  })),
  ...['A', 'B', 'C'].flatMap((port, index) => [
    { key: `motor${port}_speed`, label: `${port} speed °/s`, scale: '°/s',
      column: () => `motor${port}_speed`, value: (state) => state.motors[index].speed },
    { key: `motor${port}_degrees`, label: `${port} degrees`, scale: 'degrees',
      column: () => `motor${port}_degrees`, value: (state) => state.motors[index].rotation_count },
  ]),
  { key: 'battery', label: 'battery mV', scale: 'mV', column: () => 'battery_mV',
    value: (state) => (state.battery_millivolts < 0 ? null : state.battery_millivolts) },
];
const COLORS_OF_SERIES = ['#1a73e8', '#e8710a', '#188038', '#9334e6', '#d93025', '#f29900',
  '#12b5cb', '#b31412', '#5f6368', '#a142f4', '#c5221f'];

// The last minute of every series, in uPlot's layout: times (s), then one array per series.
const history = { data: [[], ...SERIES.map(() => [])], lastMs: null };
// The samples of the recording, as rows of [ms, ...values]; `columns` are named as it starts.
const recording = { on: false, rows: [], columns: [], startMs: null };

function addSample(state) {
  const ms = state.brick_ms;
  if (typeof ms !== 'number' || ms < 0 || !state.reachable) return false;
  // A brick switched off and on again starts its clock anew: so does the history.
  if (history.lastMs !== null && ms < history.lastMs) clearHistory();
  if (ms === history.lastMs) return false;
  history.lastMs = ms;
  const values = SERIES.map((series) => series.value(state));
  history.data[0].push(ms / 1000);
  values.forEach((value, index) => history.data[index + 1].push(value));
  let old = 0;
  while (old < history.data[0].length && history.data[0][old] < (ms - HISTORY_MS) / 1000) old += 1;
  if (old > 0) history.data.forEach((column) => column.splice(0, old));
  if (recording.on && recording.rows.length < MAX_RECORDED_ROWS) {
    if (recording.startMs === null) {
      recording.startMs = ms;
      recording.columns = ['ms', ...SERIES.map((series) => series.column(state))];
    }
    recording.rows.push([ms - recording.startMs, ...values]);
  }
  return true;
}

function clearHistory() {
  history.data.forEach((column) => { column.length = 0; });
  history.lastMs = null;
}

function recordingCsv() {
  const lines = [recording.columns.join(',')];
  for (const row of recording.rows) lines.push(row.map((value) => value ?? '').join(','));
  return `${lines.join('\n')}\n`;
}

function download(blob, name) {
  const link = element('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function stamp() {
  return new Date().toISOString().replace(/[:T]/g, '-').slice(0, 19);
}

// ---- the brick's data logs ------------------------------------------------------------------

// Reads the common text layout of a data log: one sample a line, numbers separated by tabs,
// commas, semicolons or spaces, with an optional first line of column names. A first column
// named for time (time, ms, t, s, sec...) is the time axis (in ms when named ms, else seconds);
// otherwise the samples are numbered. Lines that hold no number (titles, notes) are skipped.
function parseDataLog(text) {
  const split = (line) => line.trim().split(/[\t,; ]+/).filter((word) => word !== '');
  const lines = text.split(/\r?\n/).map(split).filter((words) => words.length > 0);
  const numeric = (words) => words.every((word) => Number.isFinite(Number(word)));
  let names = null;
  const rows = [];
  for (const words of lines) {
    if (numeric(words)) rows.push(words.map(Number));
    else if (rows.length === 0) names = words;
  }
  if (rows.length === 0) return null;
  const width = Math.max(...rows.map((row) => row.length));
  const timeName = names && /^(time|t|ms|s|sec|seconds|millis|msec)\b/i.test(names[0]) ? names[0] : null;
  const times = timeName ? rows.map((row) => row[0] * (/^m/i.test(timeName) ? 0.001 : 1))
    : rows.map((_, index) => index);
  const first = timeName ? 1 : 0;
  const columns = [];
  for (let index = first; index < width; index += 1) {
    columns.push({
      label: (names && names[index]) || `column ${index + 1}`,
      values: rows.map((row) => (index < row.length ? row[index] : null)),
    });
  }
  return { times, columns, timeLabel: timeName ? 's' : 'sample' };
}

// ---- the charts --------------------------------------------------------------------------

function sparkline(node, color) {
  const width = Math.max(120, node.clientWidth);
  return new uPlot({
    width, height: 40, class: 'sparkline',
    legend: { show: false }, cursor: { show: false },
    scales: { x: { time: false } },
    axes: [{ show: false }, { show: false }],
    series: [{}, { stroke: color, width: 1.5, fill: `${color}22`, points: { show: false } }],
  }, [[], []], node);
}

function chartOptions(width, series, timeLabel) {
  const scales = [...new Set(series.map((one) => one.scale))];
  return {
    width, height: 300,
    scales: { x: { time: false } },
    cursor: { drag: { x: true, y: false } },
    axes: [
      { label: timeLabel, stroke: '#5b6776', grid: { stroke: '#e6e9ed' } },
      ...scales.map((scale, index) => ({
        scale, label: scale, side: index === 0 ? 3 : 1,
        stroke: '#5b6776', grid: { show: index === 0, stroke: '#e6e9ed' }, size: 60,
      })),
    ],
    series: [{ label: timeLabel }, ...series.map((one, index) => ({
      label: one.label, scale: one.scale, show: one.show,
      stroke: COLORS_OF_SERIES[index % COLORS_OF_SERIES.length], width: 2, spanGaps: true,
      points: { show: false },
    }))],
  };
}

function button(label, onClick) {
  const node = element('button', 'chart-button', label);
  node.type = 'button';
  node.addEventListener('click', onClick);
  return node;
}

addPanel({
  key: 'brick_ms',
  title: 'Charts',
  columns: 10,
  build(body) {
    this.paused = false;
    this.windowSeconds = 60;
    this.dirty = false;
    this.drawnAt = 0;
    this.log = null;
    // A sparkline on every card: a sensor's reading, a motor's speed.
    this.sparks = [];
    document.querySelectorAll('.card[data-input], .card[data-motor]').forEach((card) => {
      const holder = element('div', 'spark');
      card.insertBefore(holder, card.querySelector('.facts'));
      const key = card.dataset.input ? `port${card.dataset.input}` : `motor${card.dataset.motor}_speed`;
      const index = SERIES.findIndex((series) => series.key === key);
      this.sparks.push({ index, label: SERIES[index].label,
        plot: sparkline(holder, COLORS_OF_SERIES[index]) });
    });

    const card = element('article', 'card chart');
    const tools = element('div', 'chart-tools');
    this.pauseButton = button('Pause', () => this.setPaused(!this.paused));
    this.pauseButton.id = 'chart-pause';
    const shownTime = element('select', 'chart-window');
    shownTime.id = 'chart-window';
    shownTime.setAttribute('aria-label', 'time shown');
    for (const seconds of [10, 30, 60]) {
      const option = element('option', '', `last ${seconds} s`);
      option.value = seconds;
      option.selected = seconds === this.windowSeconds;
      shownTime.append(option);
    }
    shownTime.addEventListener('change', () => {
      this.windowSeconds = Number(shownTime.value);
      this.setPaused(false);
    });
    const clear = button('Clear', () => {
      clearHistory();
      this.closeLog();
      this.draw();
    });
    clear.id = 'chart-clear';
    this.recordButton = button('● Record', () => this.setRecording(!recording.on));
    this.recordButton.id = 'record';
    const csv = button('CSV', () => {
      if (recording.rows.length === 0) showProblem('nothing recorded yet: press Record first');
      else download(new Blob([recordingCsv()], { type: 'text/csv' }), `ostrel-recording-${stamp()}.csv`);
    });
    csv.id = 'record-csv';
    csv.title = 'download the recording as CSV';
    const png = button('PNG', () => this.savePng());
    png.id = 'chart-png';
    png.title = 'download the chart as PNG';
    const open = element('label', 'chart-button open-log', 'Open log…');
    const file = element('input');
    file.type = 'file';
    file.id = 'open-log';
    file.accept = '.log,.dat,.txt,.csv';
    file.addEventListener('change', () => {
      if (file.files[0]) this.openLog(file.files[0]);
      file.value = ''; // the same file again is news too
    });
    open.append(file);
    this.recorded = element('span', 'muted recorded');
    tools.append(this.pauseButton, shownTime, clear, this.recordButton, csv, png, open, this.recorded);
    this.holder = element('div', 'chart-plot');
    this.holder.id = 'chart';
    card.append(tools, this.holder);
    body.append(card);
    // The sensors are shown at first; a click on the legend shows or hides a series.
    this.shown = SERIES.map((series) => series.key.startsWith('port'));
    this.makePlot(this.liveOptions(), history.data);
    window.addEventListener('resize', () => this.plot.setSize({ width: this.chartWidth(), height: 300 }));
    window.ostrelCharts = { plot: () => this.plot, sparks: this.sparks, history, recording };
  },
  liveOptions() {
    return chartOptions(this.chartWidth(), SERIES.map((series, index) => ({
      ...series, show: this.shown[index] })), 's');
  },
  // A drag across the chart zooms into that stretch and holds it there (paused).
  makePlot(options, data) {
    if (this.plot) this.plot.destroy();
    this.plot = new uPlot({ ...options, hooks: { setSelect: [(plot) => {
      if (plot.select.width > 0) this.setPaused(true);
    }] } }, data, this.holder);
  },
  chartWidth() {
    return Math.max(280, this.holder.clientWidth);
  },
  setPaused(paused) {
    this.paused = paused;
    setText(this.pauseButton, paused ? 'Resume' : 'Pause');
    this.pauseButton.classList.toggle('active', paused);
    if (!paused) this.draw();
  },
  setRecording(on) {
    if (on) {
      recording.rows = [];
      recording.startMs = null;
    }
    recording.on = on;
    setText(this.recordButton, on ? '■ Stop' : '● Record');
    this.recordButton.classList.toggle('active', on);
    this.showRecorded();
  },
  showRecorded() {
    const count = recording.rows.length;
    const seconds = count ? recording.rows[count - 1][0] / 1000 : 0;
    setText(this.recorded, count ? `${count} samples · ${seconds.toFixed(1)} s` : '');
  },
  update(brickMs, state) {
    if (!addSample(state)) return;
    // A sensor plugged or set up anew is another kind, in another unit: its series is named
    // again and put on its unit's axis.
    if (SERIES.map((series) => series.describe && series.describe(state)).some(Boolean)) {
      for (const spark of this.sparks) spark.label = SERIES[spark.index].label;
      if (!this.log) this.makePlot(this.liveOptions(), history.data);
    }
    if (recording.on) this.showRecorded();
    // Every sample is kept, but the charts are drawn twice a second at most (drawing is the most
    // of their cost), and not at all while the page is hidden.
    if (!this.dirty) {
      this.dirty = true;
      const wait = Math.max(0, this.drawnAt + DRAW_INTERVAL_MS - performance.now());
      setTimeout(() => requestAnimationFrame(() => this.draw()), wait);
    }
  },
  draw() {
    this.dirty = false;
    this.drawnAt = performance.now();
    const times = history.data[0];
    for (const spark of this.sparks) spark.plot.setData([times, history.data[spark.index + 1]]);
    if (this.paused || this.log) return;
    this.plot.setData(history.data, false);
    if (times.length > 0) {
      const last = times[times.length - 1];
      this.plot.setScale('x', { min: Math.max(times[0], last - this.windowSeconds), max: last });
    }
  },
  savePng() {
    const source = this.plot.ctx.canvas;
    const canvas = element('canvas');
    canvas.width = source.width;
    canvas.height = source.height;
    const context = canvas.getContext('2d');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(source, 0, 0);
    canvas.toBlob((blob) => download(blob, `ostrel-chart-${stamp()}.png`), 'image/png');
  },
  // Shows a data log in the chart in place of the live series, until Clear.
  async openLog(file) {
    const log = parseDataLog(await file.text());
    if (!log) {
      showProblem(`${file.name}: no lines of numbers in it`);
      return;
    }
    if (!this.log) this.shown = SERIES.map((_, index) => this.plot.series[index + 1].show);
    this.log = log;
    this.makePlot(chartOptions(this.chartWidth(), log.columns.map((column) => ({
      label: column.label, scale: 'value', show: true })), log.timeLabel),
    [log.times, ...log.columns.map((column) => column.values)]);
    this.holder.dataset.log = file.name;
  },
  closeLog() {
    if (!this.log) return;
    this.log = null;
    delete this.holder.dataset.log;
    this.makePlot(this.liveOptions(), history.data);
  },
});
