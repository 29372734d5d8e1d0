// The pilot panel: drives the virtual brick's robot (wheels B and C, 56 mm, 114 mm apart) in
// millimetres and degrees through the server's pilot, the moves `ostrel pilot` makes. Each
// move ends on target; the panel shows where the wheels' counts put the robot after it.
'use strict';

addPanel({
  key: 'brickMs',
  title: 'Pilot',
  columns: 4,
  build(body) {
    const card = element('article', 'card pilot');
    card.id = 'pilot';
    const row = element('div', 'pilot-row');
    const amount = element('input', 'pilot-amount');
    amount.type = 'number';
    amount.value = '200';
    amount.setAttribute('aria-label', 'Millimetres or degrees');
    row.append(amount);
    const moves = [
      ['Travel mm', (n) => `travel ${n}`],
      ['Back mm', (n) => `travel ${-n}`],
      ['Right °', (n) => `rotate ${n}`],
      ['Left °', (n) => `rotate ${-n}`],
      ['Square mm', (n) => `square ${Math.abs(n)}`],
    ];
    for (const [label, lineFor] of moves) {
      const node = element('button', 'pilot-button', label);
      node.type = 'button';
      node.addEventListener('click', () => this.move(lineFor(Number(amount.value) || 0)));
      row.append(node);
    }
    const stop = element('button', 'pilot-button pilot-stop', 'Stop');
    stop.type = 'button';
    stop.addEventListener('click', () => this.move('stop'));
    row.append(stop);
    this.result = element('p', 'pilot-result muted', 'moves end on target; the pose is the odometry\'s');
    this.result.setAttribute('role', 'status');
    card.append(row, this.result);
    body.append(card);
    // Only a virtual brick's robot is driven from here.
    fetch('api/pilot').then((response) => {
      if (!response.ok) body.closest('section').hidden = true;
    });
  },
  update() {},
  async move(line) {
    await post('api/pilot', line);
    clearTimeout(this.timer);
    const follow = async () => {
      const response = await fetch('api/pilot');
      const text = await response.text();
      setText(this.result, text);
      if (text.endsWith(': running')) this.timer = setTimeout(follow, 300);
    };
    follow();
  },
});
